// Names under which the provider "smx" offers its algorithms, and the
// property queries that select it.
#ifndef SMX_CRYPTO_SM_PROVIDER_NAMES_H_
#define SMX_CRYPTO_SM_PROVIDER_NAMES_H_

namespace smx::provider {

inline constexpr char kProviderName[] = "smx";
// Every algorithm of the provider carries this property.
inline constexpr char kProperties[] = "provider=smx";
// Our own code fetches with the strict query: if another provider answered,
// a name clash would silently run someone else's implementation.
inline constexpr char kStrictQuery[] = "provider=smx";
// The library's default query prefers our implementation where a name is
// offered by several providers, without requiring it.
inline constexpr char kPreferenceQuery[] = "?provider=smx";

// Algorithm names: the first is the main name, the last the OID.
// The SM2-with-SM3 names ("sm2-sm3", "ChinaSM2withSM3") name the signature
// algorithm, not the digest: they are offered by the SM2 signature below.
inline constexpr char kSm3Names[] = "SM3:ChinaSM3:tls1-sm3:1.2.156.10197.1.401";
inline constexpr char kSm4CbcNames[] = "SM4-CBC:ChinaSM4-CBC:1.2.156.10197.1.104";
inline constexpr char kZucNames[] = "ZUC:ChinaZUC:1.2.156.10197.1.105";
// SM2 keys and encryption go by the package's key type name "SM2" and the
// curve's OID, so that keys the package decodes (type "SM2") reach them.
inline constexpr char kSm2Names[] = "SM2:1.2.156.10197.1.301";
// The signature adds the names of the signature algorithm SM2 with SM3
// (1.2.156.10197.1.501); all names of one algorithm share one identity in the
// library, so "SM2" must be among them for SM2 keys to find it.
inline constexpr char kSm2SignatureNames[] =
    "SM2:SM2-SM3:ChinaSM2withSM3:SM2-with-SM3:1.2.156.10197.1.301:1.2.156.10197.1.501";

}  // namespace smx::provider

#endif  // SMX_CRYPTO_SM_PROVIDER_NAMES_H_
