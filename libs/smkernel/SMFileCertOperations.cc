// The certificate-field readers: the SM2 public point, the issuer, the
// serial number and the subject key identifier of certificate bytes.
#include "libs/smkernel/SMFileCertOperations.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <span>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/objects/sm_nids.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM2ContainerInternal.h"

namespace {

using smkernel::KernelTrace;
using smkernel::sm2pfx::Bytes;
using smkernel::sm2pfx::CopyBytes;

constexpr size_t kCoordinateLen = 32;

// Content octets of the identifiers an SM2 SubjectPublicKeyInfo uses:
// id-ecPublicKey (RFC 5480 §2.1.1) and the SM2 curve, 1.2.156.10197.1.301
// (GB/T 33560), which some certificates also give as the algorithm itself.
constexpr uint8_t kIdEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr uint8_t kSm2Curve[] = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};

bool IsObject(const ASN1_OBJECT* object, std::span<const uint8_t> content) {
  return object != nullptr && OBJ_length(object) == content.size() &&
         std::memcmp(OBJ_get0_data(object), content.data(), content.size()) == 0;
}

// The certificate of PEM or DER bytes (ConvertCertDataToX509's two forms).
QUZO_RESULT ReadCertificate(const KernelTrace& trace, const u8* bytes, int len, smx::UniquePtr<X509>* out) {
  X509* cert = nullptr;
  const QUZO_RESULT status = ConvertCertDataToX509(bytes, len, &cert);
  if (status != QUZO_OK || cert == nullptr) {
    X509_free(cert);
    return trace.Failed("ConvertCertDataToX509", QUZO_E_FAIL, "QUZO_OK != nResult");
  }
  out->reset(cert);
  trace.Ok("ConvertCertDataToX509");
  return QUZO_OK;
}

// Whether the SubjectPublicKeyInfo's algorithm names the SM2 curve: either
// id-ecPublicKey with the SM2 curve as named-curve parameters, or the SM2
// OID as the algorithm. Explicit curve parameters are not taken.
bool NamesSm2Curve(const ASN1_OBJECT* algorithm, const X509_ALGOR* algor) {
  if (IsObject(algorithm, kSm2Curve)) return true;
  if (!IsObject(algorithm, kIdEcPublicKey)) return false;
  int param_type = 0;
  const void* param = nullptr;
  X509_ALGOR_get0(nullptr, &param_type, &param, algor);
  return param_type == V_ASN1_OBJECT && IsObject(static_cast<const ASN1_OBJECT*>(param), kSm2Curve);
}

// One function writes the three buffer outputs: the checks and the hand-out.
bool OutputsGiven(const u8* bytes, int len, const void* out, const void* out_len) {
  return bytes != nullptr && len >= 1 && out != nullptr && out_len != nullptr;
}

// A DER encoding by the library's i2d function of `object`, in a new[]
// buffer; an empty encoding fails.
template <typename T>
QUZO_RESULT EncodeToCaller(const KernelTrace& trace, const T* object, int (*i2d)(const T*, unsigned char**),
                           const char* step, u8** out, int* out_len) {
  const int len = i2d(object, nullptr);
  if (len < 1) return trace.OpensslFailed(step, QUZO_E_FAIL, "nLength < 1");
  const size_t size = static_cast<size_t>(len);
  Bytes der(new u8[size]());
  unsigned char* cursor = der.get();
  if (i2d(object, &cursor) != len) return trace.OpensslFailed(step, QUZO_E_FAIL, "nLength != nEncodedLength");
  trace.Ok(step);
  *out = der.release();
  *out_len = len;
  return QUZO_OK;
}

// What the readers of one field share: the argument checks (traced with
// `check_reason`), the certificate parsed from PEM or DER, and the guard;
// read(X509*) takes the field from the certificate and hands it out.
template <typename Read>
QUZO_RESULT ReadCertificateField(const KernelTrace& trace, const u8* bytes, int len, const void* out,
                                 const void* out_len, const char* check_reason, Read&& read,
                                 smkernel::SourceLocation where = smkernel::SourceLocation::current()) {
  if (!OutputsGiven(bytes, len, out, out_len)) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG, check_reason, where);
  }
  return trace.Guarded(
      [&]() -> QUZO_RESULT {
        smx::UniquePtr<X509> cert;
        const QUZO_RESULT status = ReadCertificate(trace, bytes, len, &cert);
        if (status != QUZO_OK) return status;
        return read(cert.get());
      },
      where);
}

}  // namespace

QUZO_RESULT GetPublicKeyXYFromSM2Cert(const u8* pbyCert, int nCertSize, u8** ppbyX, int* pnXSize, u8** ppbyY,
                                      int* pnYSize) {
  const KernelTrace trace("GetPublicKeyXYFromSM2Cert");
  if (!OutputsGiven(pbyCert, nCertSize, ppbyX, pnXSize) || ppbyY == nullptr || pnYSize == nullptr) {
    return trace.Failed(
        "Check Parameters", QUZO_E_INVALIDARG,
        "NULL == pbyCert || nCertSize < 1 || NULL == ppbyX || NULL == pnXSize || NULL == ppbyY || "
        "NULL == pnYSize");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    smx::UniquePtr<X509> cert;
    const QUZO_RESULT status = ReadCertificate(trace, pbyCert, nCertSize, &cert);
    if (status != QUZO_OK) return status;

    // The point is read from the SubjectPublicKeyInfo itself: the library
    // gives keys on the SM2 curve a key type of their own ("SM2"), without
    // the EC key object its EC functions take.
    ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* point_octets = nullptr;
    int point_len = 0;
    X509_ALGOR* algor = nullptr;
    if (1 != X509_PUBKEY_get0_param(&algorithm, &point_octets, &point_len, &algor,
                                    X509_get_X509_PUBKEY(cert.get()))) {
      return trace.OpensslFailed("X509_PUBKEY_get0_param", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("X509_PUBKEY_get0_param");
    // Encrypting to the coordinates of another curve's key as if they were
    // SM2's would make data nobody can decrypt.
    if (!NamesSm2Curve(algorithm, algor)) {
      return trace.Failed("Check SM2 Curve", QUZO_E_FAIL, "not id-ecPublicKey with the SM2 curve");
    }
    trace.Ok("Check SM2 Curve");

    const EC_GROUP* group = smx::Sm2CurveGet0(smx::NID_prime256v1SM2);
    smx::UniquePtr<EC_POINT> point(group != nullptr ? EC_POINT_new(group) : nullptr);
    smx::UniquePtr<BN_CTX> ctx(BN_CTX_new());
    if (point == nullptr || ctx == nullptr)
      return trace.OpensslFailed("EC_POINT_new", QUZO_E_FAIL, "NULL == pPoint");
    // The library's octet decoder refuses a point that is not on the curve.
    if (point_octets == nullptr || point_len < 1 ||
        1 !=
            EC_POINT_oct2point(group, point.get(), point_octets, static_cast<size_t>(point_len), ctx.get()) ||
        EC_POINT_is_at_infinity(group, point.get()) == 1) {
      return trace.OpensslFailed("EC_POINT_oct2point", QUZO_E_FAIL, "point not on the SM2 curve");
    }
    trace.Ok("EC_POINT_oct2point");
    smx::UniquePtr<BIGNUM> x(BN_new());
    smx::UniquePtr<BIGNUM> y(BN_new());
    if (x == nullptr || y == nullptr ||
        1 != EC_POINT_get_affine_coordinates(group, point.get(), x.get(), y.get(), ctx.get())) {
      return trace.OpensslFailed("EC_POINT_get_affine_coordinates", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("EC_POINT_get_affine_coordinates");
    Bytes x_bytes(new u8[kCoordinateLen]());
    Bytes y_bytes(new u8[kCoordinateLen]());
    // Left-padded: a coordinate with leading zero octets keeps them.
    if (BN_bn2binpad(x.get(), x_bytes.get(), kCoordinateLen) != kCoordinateLen ||
        BN_bn2binpad(y.get(), y_bytes.get(), kCoordinateLen) != kCoordinateLen) {
      return trace.Failed("BN_bn2binpad", QUZO_E_FAIL, "coordinate longer than 32 bytes");
    }
    trace.Ok("BN_bn2binpad");
    *ppbyX = x_bytes.release();
    *pnXSize = kCoordinateLen;
    *ppbyY = y_bytes.release();
    *pnYSize = kCoordinateLen;
    return QUZO_OK;
  });
}

QUZO_RESULT GetIssuerFromCert(const u8* pbyCert, int nCertSize, u8** ppbyIssuer, int* pnIssuerSize) {
  const KernelTrace trace("GetIssuerFromCert");
  return ReadCertificateField(
      trace, pbyCert, nCertSize, ppbyIssuer, pnIssuerSize,
      "NULL == pbyCert || nCertSize < 1 || NULL == ppbyIssuer || NULL == pnIssuerSize", [&](X509* cert) {
        return EncodeToCaller<X509_NAME>(trace, X509_get_issuer_name(cert), i2d_X509_NAME, "i2d_X509_NAME",
                                         ppbyIssuer, pnIssuerSize);
      });
}

QUZO_RESULT GetSerialNumberFromCert(const u8* pbyCert, int nCertSize, u8** ppbySerial, int* pnSerialSize) {
  const KernelTrace trace("GetSerialNumberFromCert");
  return ReadCertificateField(
      trace, pbyCert, nCertSize, ppbySerial, pnSerialSize,
      "NULL == pbyCert || nCertSize < 1 || NULL == ppbySerial || NULL == pnSerialSize", [&](X509* cert) {
        return EncodeToCaller<ASN1_INTEGER>(trace, X509_get0_serialNumber(cert), i2d_ASN1_INTEGER,
                                            "i2d_ASN1_INTEGER", ppbySerial, pnSerialSize);
      });
}

QUZO_RESULT GetSubjectKeyIDFromCert(const u8* pbyCert, int nCertSize, u8** ppbyKeyID, int* pnKeyIDSize) {
  const KernelTrace trace("GetSubjectKeyIDFromCert");
  return ReadCertificateField(
      trace, pbyCert, nCertSize, ppbyKeyID, pnKeyIDSize,
      "NULL == pbyCert || nCertSize < 1 || NULL == ppbyKeyID || NULL == pnKeyIDSize",
      [&](X509* cert) -> QUZO_RESULT {
        // The extension's value is the DER of a KeyIdentifier OCTET STRING
        // (RFC 5280 §4.2.1.2); decoding it, rather than dropping a two-octet
        // header, holds for every length and refuses a malformed one.
        int critical = 0;
        smx::UniquePtr<ASN1_STRING> key_id(static_cast<ASN1_STRING*>(
            X509_get_ext_d2i(cert, NID_subject_key_identifier, &critical, nullptr)));
        if (key_id == nullptr) {
          return trace.OpensslFailed("X509_get_ext_d2i", QUZO_E_FAIL, "no or no valid subjectKeyIdentifier");
        }
        if (ASN1_STRING_length(key_id.get()) < 1) {
          return trace.Failed("X509_get_ext_d2i", QUZO_E_FAIL, "empty subjectKeyIdentifier");
        }
        trace.Ok("X509_get_ext_d2i");
        const int len = ASN1_STRING_length(key_id.get());
        Bytes copy = CopyBytes(
            std::span<const uint8_t>(ASN1_STRING_get0_data(key_id.get()), static_cast<size_t>(len)));
        trace.Ok("New memory");
        *ppbyKeyID = copy.release();
        *pnKeyIDSize = len;
        return QUZO_OK;
      });
}
