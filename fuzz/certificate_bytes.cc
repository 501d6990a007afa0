// Fuzz target: the certificate operations on arbitrary bytes. The first byte
// chooses what the rest is:
//   0: certificate bytes (PEM or DER) for ConvertCertDataToX509, then every
//      field reader, key-usage and validity check on the certificate read;
//   1: an ASN.1 time (the next byte's low bit: UTCTime or GeneralizedTime)
//      for ASN1_TIME_To_UTCTime;
//   2: a CRL stream (PEM or DER) for VerifyCertCRL, against a certificate
//      whose issuer is the CRL's, so the revoked list is walked.
//
// - Text handed out is as long as its length says; a DN is at most 1,023
//   bytes; serial and key identifier are upper-case hex of whole bytes.
// - A time both we and the package read gives the same second.
// Any violation aborts.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/smkernel/CertificateOperations.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "certificate_bytes: %s\n", what);
    std::abort();
  }
}

bool IsUpperHex(const char* text, int len) {
  if (len < 2 || len % 2 != 0 || std::strlen(text) != static_cast<size_t>(len)) return false;
  for (int i = 0; i < len; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void CheckText(QUZO_RESULT (*op)(X509*, char**, int*), X509* cert, bool hex, size_t max_len) {
  char* text = nullptr;
  int len = -1;
  if (op(cert, &text, &len) == QUZO_OK) {
    Check(text != nullptr && len >= 0 && std::strlen(text) == static_cast<size_t>(len), "text length");
    Check(static_cast<size_t>(len) <= max_len, "text too long");
    if (hex) Check(IsUpperHex(text, len), "not upper-case hex of whole bytes");
    delete[] text;
  } else {
    Check(text == nullptr, "text handed out on failure");
  }
}

void Certificate(const uint8_t* data, size_t size) {
  X509* cert = nullptr;
  if (ConvertCertDataToX509(data, static_cast<int>(size), &cert) != QUZO_OK) {
    Check(cert == nullptr, "certificate handed out on failure");
    return;
  }
  constexpr size_t kAny = static_cast<size_t>(-1);
  CheckText(GetX509SubjectCN, cert, false, kAny);
  CheckText(GetX509SubjectDN, cert, false, 1023);
  CheckText(GetX509IssuerDN, cert, false, 1023);
  CheckText(GetX509SerialNumber, cert, true, kAny);
  CheckText(GetX509SubjectKeyID, cert, true, kAny);
  char* oid = nullptr;
  if (GetX509CertAlg(cert, &oid) == QUZO_OK) {
    Check(oid != nullptr && std::strlen(oid) < 512, "algorithm text");
    delete[] oid;
  }
  int type = -1;
  const QUZO_RESULT typed = GetX509CertType(cert, &type);
  Check(typed == QUZO_OK ? (type == CERT_TYPE_RSA || type == CERT_TYPE_SM2) : type == 0, "certificate type");
  (void)CheckX509KeyUsage(cert, CERT_KEY_USAGE_DIGITAL_SIGNATURE | CERT_KEY_USAGE_KEY_ENCIPHERMENT, true);
  (void)CheckX509KeyUsage(cert, CERT_KEY_USAGE_DIGITAL_SIGNATURE, false);
  long not_before = 0;
  long not_after = 0;
  (void)GetX509NotBefore(cert, &not_before);
  (void)GetX509NotAfter(cert, &not_after);
  (void)VerifyCertTime(cert);
  X509_free(cert);
}

void Time(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const int type = (data[0] & 1) != 0 ? V_ASN1_GENERALIZEDTIME : V_ASN1_UTCTIME;
  ASN1_STRING* time = ASN1_STRING_type_new(type);
  if (time == nullptr) return;
  if (ASN1_STRING_set(time, data + 1, static_cast<int>(size - 1)) == 1) {
    long seconds = 1;
    const QUZO_RESULT rc = ASN1_TIME_To_UTCTime(time, &seconds);
    Check(rc == QUZO_OK || seconds == 0, "output not zero on failure");
    ASN1_TIME* epoch = ASN1_TIME_set(nullptr, 0);
    int days = 0;
    int secs = 0;
    if (rc == QUZO_OK && epoch != nullptr && ASN1_TIME_diff(&days, &secs, epoch, time) == 1) {
      Check(seconds == days * 86400L + secs, "differs from the package's reading");
    }
    ASN1_TIME_free(epoch);
  }
  ASN1_STRING_free(time);
}

void Crl(const uint8_t* data, size_t size) {
  if (size < 1) return;
  // The issuer the certificate needs is read the way VerifyCertCRL reads it.
  BIO* bio = BIO_new_mem_buf(data, static_cast<int>(size));
  X509_CRL* crl = bio != nullptr ? PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr) : nullptr;
  if (crl == nullptr) {
    const unsigned char* p = data;
    crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(size));
  }
  BIO_free(bio);
  X509* cert = X509_new();
  if (cert != nullptr) {
    if (crl != nullptr) X509_set_issuer_name(cert, X509_CRL_get_issuer(crl));
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 0x8003);
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (stream != nullptr) {
      const QUZO_RESULT rc = VerifyCertCRL(stream, cert);
      Check(rc == QUZO_OK || rc == QUZO_E_FAIL || rc == QUZO_E_CERT_REVOKED, "unexpected code");
      std::fclose(stream);
    }
    X509_free(cert);
  }
  X509_CRL_free(crl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  switch (data[0] % 3) {
    case 0:
      Certificate(data + 1, size - 1);
      break;
    case 1:
      Time(data + 1, size - 1);
      break;
    default:
      Crl(data + 1, size - 1);
      break;
  }
  ERR_clear_error();
  return 0;
}
