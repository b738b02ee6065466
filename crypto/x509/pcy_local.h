// Certificate policy processing inside the library: the per-certificate
// policy cache, the policy data records and the valid-policy tree.
#ifndef TESSARN_CRYPTO_X509_PCY_LOCAL_H
#define TESSARN_CRYPTO_X509_PCY_LOCAL_H

#include <stdint.h>

#include <atomic>

#include <tessarn/asn1.h>
#include <tessarn/stack.h>
#include <tessarn/x509_cert.h>
#include <tessarn/x509v3.h>

// Flags of a policy data record.
#define POLICY_DATA_MAPPED 0x1u            // an issuer-domain policy of a mapping
#define POLICY_DATA_MAPPED_ANY 0x2u        // made up from anyPolicy by a mapping
#define POLICY_DATA_SHARED_QUALIFIERS 0x4u // the qualifiers belong to another record
#define POLICY_DATA_EXTRA_NODE 0x8u        // made up for the user set
#define POLICY_DATA_CRITICAL 0x10u         // the certificate policies were critical
#define POLICY_DATA_MAPPED_MASK (POLICY_DATA_MAPPED | POLICY_DATA_MAPPED_ANY)

// Flags of a tree level.
#define POLICY_LEVEL_ANY_INHIBITED 0x200u // anyPolicy may not be used here
#define POLICY_LEVEL_MAP_INHIBITED 0x400u // mapped policies are deleted here

// Flags of a tree.
#define POLICY_TREE_ANY_POLICY 0x2u // anyPolicy was among the user's policies

// The most nodes a tree may hold.
#define POLICY_TREE_NODE_MAXIMUM 1000

// One policy as seen in a certificate, or made up during processing.
struct X509_POLICY_DATA_st {
    uint32_t flags;
    ASN1_OBJECT *valid_policy;
    TESSARN_STACK *qualifier_set;     // POLICYQUALINFO
    TESSARN_STACK *expected_policies; // ASN1_OBJECT
};
typedef struct X509_POLICY_DATA_st X509_POLICY_DATA;

// What policy processing reads from one certificate. Built once under the
// certificate's lock; `cached` is stored (release) after everything else is
// in place, so a reader that loads it (acquire) as 1 reads the rest without
// the lock.
struct X509_POLICY_CACHE_st {
    X509_POLICY_DATA *any_policy_entry;
    TESSARN_STACK *entries; // X509_POLICY_DATA, by valid policy
    int32_t inhibit_any_skip;
    int32_t require_explicit_skip;
    int32_t inhibit_mapping_skip;
    std::atomic<int32_t> cached;
};
typedef struct X509_POLICY_CACHE_st X509_POLICY_CACHE;

struct X509_POLICY_NODE_st {
    X509_POLICY_DATA *data; // borrowed from a cache or the tree's extra data
    X509_POLICY_NODE *parent;
    int nchild;
};

struct X509_POLICY_LEVEL_st {
    X509 *cert;             // one reference; NULL for level 0
    TESSARN_STACK *nodes;   // X509_POLICY_NODE other than anyPolicy
    X509_POLICY_NODE *any_policy;
    uint32_t flags;
};

struct X509_POLICY_TREE_st {
    X509_POLICY_LEVEL *levels;
    int nlevel;
    TESSARN_STACK *extra_data;       // X509_POLICY_DATA owned by the tree
    TESSARN_STACK *auth_policies;    // X509_POLICY_NODE, borrowed
    TESSARN_STACK *user_policies;    // X509_POLICY_NODE, extra ones owned
    uint32_t flags;
    int node_count;
    int node_maximum;
};

extern "C" {

// ---- Policy data (pcy_data.cc) ----
// A new record for the policy information (whose identifier and qualifiers
// it takes over), or for a copy of id when policy is NULL.
X509_POLICY_DATA *tsrn_policy_data_new(POLICYINFO *policy, const ASN1_OBJECT *id, int crit);
void tsrn_policy_data_free(X509_POLICY_DATA *data);
// Orders records by valid policy (for stacks: pointers to the slots).
int tsrn_policy_data_cmp(const void *a, const void *b);

// ---- The certificate's cache (pcy_cache.cc) ----
// The cache of x, built on first use; NULL when it cannot be had (lock or
// memory). A cache is returned even when its extensions were bad.
const X509_POLICY_CACHE *tsrn_policy_cache_set(X509 *x);
// The entry of the cache for id (not anyPolicy), or NULL.
X509_POLICY_DATA *tsrn_policy_cache_find_data(const X509_POLICY_CACHE *cache,
                                              const ASN1_OBJECT *id);
void tsrn_policy_cache_release(X509_POLICY_CACHE *cache);
// Records the mappings of x in its cache (being built): 1, 0 when memory
// ran out, -1 for an empty list or anyPolicy on either side. maps
// (POLICY_MAPPING) is consumed.
int tsrn_policy_cache_set_mapping(X509 *x, TESSARN_STACK *maps);

// ---- Nodes and levels (pcy_node.cc) ----
TESSARN_STACK *tsrn_policy_node_list_new(void);
X509_POLICY_NODE *tsrn_policy_node_list_find(TESSARN_STACK *nodes, const ASN1_OBJECT *id);
X509_POLICY_NODE *tsrn_policy_level_find_node(const X509_POLICY_LEVEL *level,
                                              const X509_POLICY_NODE *parent,
                                              const ASN1_OBJECT *id);
X509_POLICY_NODE *tsrn_policy_level_add_node(X509_POLICY_LEVEL *level, X509_POLICY_DATA *data,
                                             X509_POLICY_NODE *parent, X509_POLICY_TREE *tree,
                                             int extra_data);
void tsrn_policy_node_free(X509_POLICY_NODE *node);
int tsrn_policy_node_match(const X509_POLICY_LEVEL *level, const X509_POLICY_NODE *node,
                           const ASN1_OBJECT *id);

}  // extern "C"

// True for the anyPolicy identifier.
bool tsrn_policy_is_any(const ASN1_OBJECT *id);

#endif
