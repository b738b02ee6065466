# The known answers of RFC 9180 Appendix A.
tessarn_require_vectors(hpke/rfc9180-appendix-a.json)
