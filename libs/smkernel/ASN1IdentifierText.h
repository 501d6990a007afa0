// The dotted text of an OBJECT IDENTIFIER element of a parsed tree, shared
// by the kernel's readers of CMS envelopes and PKCS#7 signed data.
#ifndef SMKERNEL_ASN1_IDENTIFIER_TEXT_H_
#define SMKERNEL_ASN1_IDENTIFIER_TEXT_H_

#include <memory>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/ASN1EngineSource.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel::asn1 {

// How the reading of one identifier is traced.
struct IdentifierSteps {
  const char* d2i_step;
  const char* d2i_reason;
  const char* length_step;  // OBJ_obj2txt asked for the length
  const char* text_step;    // OBJ_obj2txt writing the text
  const char* length_reason;
};

struct IdentifierText {
  std::unique_ptr<char[]> text;  // zero-terminated
  int len = 0;                   // without the terminator
};

// Reads the element `node` of a tree parsed from `source` as the whole TLV it
// is there (identifier, its own length octets, value), decodes it with the
// crypto library (X.690 §8.19) and prints it as dotted numbers. A TLV of
// more than 1,024 bytes is refused before it is read: the library refuses
// identifiers of more than 586 content octets.
// Returns QUZO_OK with *out set; QUZO_E_FAIL, traced with `steps`, otherwise.
QUZO_RESULT ReadIdentifierText(const KernelTrace& trace, Source& source, const NodeEx& node,
                               const IdentifierSteps& steps, IdentifierText* out);

}  // namespace smkernel::asn1

#endif  // SMKERNEL_ASN1_IDENTIFIER_TEXT_H_
