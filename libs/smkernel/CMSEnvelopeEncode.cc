// The envelope's encoder: the tree is put together from the CMS builders and
// written once by the engine's writer to memory. Every node is held by a
// unique_ptr until a parent takes it, so a failing step releases all that was
// built.
#include <memory>

#include "libs/smkernel/ASN1BuilderNodes.h"
#include "libs/smkernel/ASN1Builders.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/KernelTrace.h"

namespace {

using smkernel::KernelTrace;
using smkernel::asn1::NodePtr;
using smkernel::der::kTagSet;

// RFC 5652 §6.1: version 2 when a recipient is identified by its subject
// key identifier (§6.2.1: the KeyTransRecipientInfo's version is 2 then too).
constexpr int kEnvelopeVersion = 2;
// keyEncryptionAlgorithm parameters: NULL, as RFC 3370 §4.2.1 asks for
// rsaEncryption and the SM2 envelope uses alike.
constexpr u8 kNullParameters[] = {0x05, 0x00};

}  // namespace

QUZO_RESULT Encode_CMSEnvelope(const char* envelopeTypeOid, const u8* rid, int ridLength,
                               const char* keyEncryptionOid, const u8* encryptedKey, int encryptedKeyLength,
                               const char* contentTypeOid, const char* contentEncryptionOid, const u8* params,
                               int paramsLength, const u8* encryptedContent, int encryptedContentLength,
                               u8** der, int* derLength) {
  const KernelTrace trace("Encode_CMSEnvelope");
  if (envelopeTypeOid == nullptr || keyEncryptionOid == nullptr || contentTypeOid == nullptr ||
      contentEncryptionOid == nullptr || der == nullptr || derLength == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pszOID || NULL == ppbyDER");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    NodeEx* built = nullptr;
    QUZO_RESULT status = ConstructNode_KeyTransRecipientInfo(
        kEnvelopeVersion, rid, ridLength, keyEncryptionOid, kNullParameters,
        static_cast<int>(sizeof(kNullParameters)), encryptedKey, encryptedKeyLength, &built);
    if (status != QUZO_OK)
      return trace.Failed("ConstructNode_KeyTransRecipientInfo", status, "QUZO_OK != nResult");
    NodePtr recipient(built);
    trace.Ok("ConstructNode_KeyTransRecipientInfo");

    NodePtr recipient_infos = smkernel::asn1::NewConstructed(kTagSet, 1);
    recipient_infos->AddChild(recipient.release());
    trace.Ok("new NodeEx(RecipientInfos)");

    built = nullptr;
    status = ConstructNode_EncryptedContentInfo(contentTypeOid, contentEncryptionOid, params, paramsLength,
                                                encryptedContent, encryptedContentLength, &built);
    if (status != QUZO_OK)
      return trace.Failed("ConstructNode_EncryptedContentInfo", status, "QUZO_OK != nResult");
    NodePtr content_info(built);
    trace.Ok("ConstructNode_EncryptedContentInfo");

    built = nullptr;
    status = ConstructNode_EnvelopedData(kEnvelopeVersion, recipient_infos.get(), content_info.get(), &built);
    if (status != QUZO_OK) return trace.Failed("ConstructNode_EnvelopedData", status, "QUZO_OK != nResult");
    // The EnvelopedData owns both now.
    recipient_infos.release();
    content_info.release();
    NodePtr enveloped(built);
    trace.Ok("ConstructNode_EnvelopedData");

    built = nullptr;
    status = ConstructNode_ContentInfo(envelopeTypeOid, enveloped.get(), &built);
    if (status != QUZO_OK) return trace.Failed("ConstructNode_ContentInfo", status, "QUZO_OK != nResult");
    enveloped.release();
    const NodePtr tree(built);
    trace.Ok("ConstructNode_ContentInfo");

    // With a header-only encryptedContent the writer stops at its length
    // octets; the enclosing lengths already count the streamed bytes.
    return smkernel::asn1::EncodeToCaller(trace, tree.get(), der, derLength);
  });
}
