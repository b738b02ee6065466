# certtool's certificates (scripts/ct/regenerate.sh) and the policy files of
# the proxy tests; the shared extension helpers use Nettle's SHA-1.
tessarn_require_vectors(ct/plain.der ct/proxy.der ct/final.der ct/final_sct_ext.hex
                        ct/proxy_policy.txt ct/empty_policy.txt)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
