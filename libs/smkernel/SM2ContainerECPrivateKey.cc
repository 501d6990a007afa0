// The DER writer of an SM2 EC private key, built as a tree of the kernel's
// ASN.1 engine:
//
//   ECPrivateKey ::= SEQUENCE {
//     version    INTEGER,                       -- one octet
//     privateKey INTEGER,                       -- d, minimal DER
//     parameters [0] EXPLICIT OBJECT IDENTIFIER,  -- the named curve
//     publicKey  [1] EXPLICIT BIT STRING }      -- 04 || X || Y
//
// RFC 5915 §3 writes privateKey as an OCTET STRING of fixed length; the SM2
// form (SM2_PRIVATEKEY, sm2_private_key.h) makes it an INTEGER, and a DER
// INTEGER is minimal (X.690 §8.3.2): no leading 0x00 octet unless the next
// octet has its top bit set. A 32-byte key written as it is would start with
// 0x00 00.. about once in 256 keys, which strict decoders refuse.
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "libs/smkernel/ASN1BuilderNodes.h"
#include "libs/smkernel/ASN1Builders.h"
#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::IsSmallVersion;
using smkernel::asn1::MinimalIntegerLeaf;
using smkernel::asn1::NewConstructed;
using smkernel::asn1::NewLeaf;
using smkernel::asn1::NodePtr;
using smkernel::asn1::Span;
using smkernel::asn1::VersionLeaf;

using smkernel::der::kTagBitString;
using smkernel::der::kTagSequence;

constexpr u8 kTagParameters = smkernel::der::kTagContext0;  // [0] EXPLICIT
constexpr u8 kTagPublicKey = smkernel::der::kTagContext1;   // [1] EXPLICIT
constexpr u8 kUncompressedPoint = 0x04;

// Wipes the value of the privateKey leaf when it goes, unless the tree was
// handed to a caller.
class KeyLeafWiper {
 public:
  KeyLeafWiper() = default;
  ~KeyLeafWiper() { Wipe(); }
  KeyLeafWiper(const KeyLeafWiper&) = delete;
  KeyLeafWiper& operator=(const KeyLeafWiper&) = delete;

  void Watch(NodeEx* leaf) { leaf_ = leaf; }
  void Dismiss() { leaf_ = nullptr; }
  void Wipe() {
    if (leaf_ != nullptr && leaf_->Value != nullptr) {
      OPENSSL_cleanse(leaf_->Value, static_cast<size_t>(leaf_->HeldLength));
    }
    leaf_ = nullptr;
  }

 private:
  NodeEx* leaf_ = nullptr;
};

// BIT STRING content: no unused bits, then the uncompressed point.
NodePtr PointLeaf(std::span<const uint8_t> x, std::span<const uint8_t> y) {
  NodePtr leaf = NewLeaf(kTagBitString, std::span<const uint8_t>());
  const size_t len = 2 + x.size() + y.size();
  leaf->Value = new u8[len];
  leaf->Value[0] = 0x00;
  leaf->Value[1] = kUncompressedPoint;
  std::memcpy(leaf->Value + 2, x.data(), x.size());
  std::memcpy(leaf->Value + 2 + x.size(), y.data(), y.size());
  leaf->ValueLength = static_cast<int64_t>(len);
  leaf->HeldLength = static_cast<int64_t>(len);
  return leaf;
}

// Adds the four elements to `root`, in order. The privateKey leaf is in
// `root` from the moment it holds the key, and `wiper` watches it, so every
// way out (a failure, an exception) wipes the key before `root` goes.
QUZO_RESULT FillTree(const KernelTrace& trace, int version, const char* curve, std::span<const uint8_t> key,
                     std::span<const uint8_t> x, std::span<const uint8_t> y, NodeEx* root,
                     KeyLeafWiper* wiper) {
  root->AddChild(VersionLeaf(version).release());
  trace.Ok("new NodeEx(version)");
  // d as a minimal INTEGER, its digits only in the leaf the wiper watches.
  // Their count depends on the key's leading zero octets, which the
  // encoding's length shows anyway.
  NodePtr key_leaf = MinimalIntegerLeaf(key);
  wiper->Watch(key_leaf.get());
  root->AddChild(key_leaf.release());
  trace.Ok("new NodeEx(privateKey)");
  NodeEx* oid_raw = nullptr;
  const QUZO_RESULT status = ConstructNode_ObjectIdentifier(curve, &oid_raw);
  if (status != QUZO_OK) return trace.Failed("ConstructNode_ObjectIdentifier", status, "QUZO_OK != nResult");
  NodePtr oid(oid_raw);
  trace.Ok("ConstructNode_ObjectIdentifier");
  NodePtr parameters = NewConstructed(kTagParameters, 1);
  parameters->AddChild(oid.release());
  root->AddChild(parameters.release());
  trace.Ok("new NodeEx(parameters)");
  NodePtr public_key = NewConstructed(kTagPublicKey, 1);
  public_key->AddChild(PointLeaf(x, y).release());
  root->AddChild(public_key.release());
  trace.Ok("new NodeEx(publicKey)");
  if (!smkernel::asn1::LengthsValid(*root)) {
    return trace.Failed("new NodeEx(ECPrivateKey)", QUZO_E_INVALIDARG, "ValueLength < 0");
  }
  trace.Ok("new NodeEx(ECPrivateKey)");
  return QUZO_OK;
}

// The argument checks both functions share; the failure line is traced.
QUZO_RESULT CheckArguments(const KernelTrace& trace, int version, const char* curve, const u8* key,
                           int key_len, const u8* x, int x_len, const u8* y, int y_len) {
  if (curve == nullptr || key == nullptr || key_len < 1 || x == nullptr || x_len < 1 || y == nullptr ||
      y_len < 1) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG,
                        "NULL == pszCurveOID || NULL == pbyPrivateKey || NULL == pbyX || NULL == pbyY || "
                        "length < 1");
  }
  // An uncompressed point has coordinates of the field's length (SEC 1
  // §2.3.3).
  if (x_len != y_len) {
    return trace.Failed("Check Parameters(nXSize)", QUZO_E_INVALIDARG, "nXSize != nYSize");
  }
  if (!IsSmallVersion(version)) {
    return trace.Failed("Check Parameters(nVersion)", QUZO_E_INVALIDARG, "nVersion < 0 || nVersion > 127");
  }
  return QUZO_OK;
}

// Builds the tree of checked arguments and gives it to finish(tree, wiper),
// under the guard. The privateKey leaf is wiped when the tree goes unless
// `finish` dismisses the wiper to hand the tree out.
template <typename Finish>
QUZO_RESULT WithKeyTree(const KernelTrace& trace, int version, const char* curve, const u8* key, int key_len,
                        const u8* x, int x_len, const u8* y, int y_len, Finish&& finish,
                        smkernel::SourceLocation where = smkernel::SourceLocation::current()) {
  return trace.Guarded(
      [&]() -> QUZO_RESULT {
        NodePtr tree = NewConstructed(kTagSequence, 4);
        // Declared after the tree, so it wipes before the tree is released.
        KeyLeafWiper wiper;
        const QUZO_RESULT status = FillTree(trace, version, curve, Span(key, key_len), Span(x, x_len),
                                            Span(y, y_len), tree.get(), &wiper);
        if (status != QUZO_OK) return status;
        return finish(tree, wiper);
      },
      where);
}

}  // namespace

QUZO_RESULT ConstructNode_ECPrivateKey(int nVersion, const char* pszCurveOID, const u8* pbyPrivateKey,
                                       int nPrivateKeySize, const u8* pbyX, int nXSize, const u8* pbyY,
                                       int nYSize, NodeEx** ppNode) {
  const KernelTrace trace("ConstructNode_ECPrivateKey");
  if (ppNode == nullptr) return trace.Failed("Check Parameters", QUZO_E_INVALIDARG, "NULL == ppNode");
  const QUZO_RESULT checked = CheckArguments(trace, nVersion, pszCurveOID, pbyPrivateKey, nPrivateKeySize,
                                             pbyX, nXSize, pbyY, nYSize);
  if (checked != QUZO_OK) return checked;
  return WithKeyTree(trace, nVersion, pszCurveOID, pbyPrivateKey, nPrivateKeySize, pbyX, nXSize, pbyY, nYSize,
                     [&](NodePtr& tree, KeyLeafWiper& wiper) {
                       wiper.Dismiss();
                       *ppNode = tree.release();
                       return QUZO_OK;
                     });
}

QUZO_RESULT EncodeECPrivateKey(int nVersion, const char* pszCurveOID, const u8* pbyPrivateKey,
                               int nPrivateKeySize, const u8* pbyX, int nXSize, const u8* pbyY, int nYSize,
                               u8** ppbyDER, int* pnDERSize) {
  const KernelTrace trace("EncodeECPrivateKey");
  if (ppbyDER == nullptr || pnDERSize == nullptr) {
    return trace.Failed("Check Parameters", QUZO_E_INVALIDARG, "NULL == ppbyDER || NULL == pnDERSize");
  }
  const QUZO_RESULT checked = CheckArguments(trace, nVersion, pszCurveOID, pbyPrivateKey, nPrivateKeySize,
                                             pbyX, nXSize, pbyY, nYSize);
  if (checked != QUZO_OK) return checked;
  return WithKeyTree(trace, nVersion, pszCurveOID, pbyPrivateKey, nPrivateKeySize, pbyX, nXSize, pbyY, nYSize,
                     [&](NodePtr& tree, KeyLeafWiper&) {
                       return smkernel::asn1::EncodeToCaller(trace, tree.get(), ppbyDER, pnDERSize);
                     });
}
