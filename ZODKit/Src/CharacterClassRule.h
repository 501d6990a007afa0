// Character-class rules of the Morv_ customer variant.
//
// A rule is a text of at least five characters; position 0 governs other
// printable characters (printable, neither letter nor digit, space
// included), 1 white space that is not printable (\t \n \v \f \r), 2
// upper-case letters, 3 lower-case letters, 4 digits. '0' at a position means
// the class must be absent, '2' that it must be present, anything else leaves
// it free; characters after the fifth are ignored. A rules text joins rules
// with '|'. Classes are those of the POSIX locale: bytes 0x80 and above
// belong to none.
#ifndef ZODKIT_SRC_CHARACTER_CLASS_RULE_H_
#define ZODKIT_SRC_CHARACTER_CLASS_RULE_H_

#include <cstdint>
#include <span>
#include <string_view>

// 1 when the classes present (given as flags) satisfy `rule`, 0 when they do
// not, -1 when `rule` is NULL or shorter than five characters. Positions are
// tested in the order 4, 3, 2, 1, 0; the first one violated gives 0.
int isValidForRule(const char* rule, bool upper, bool lower, bool digit, bool otherPrintable,
                   bool whiteSpace);

namespace zodkit {

// Which classes occur in some bytes.
struct CharacterClasses {
  bool upper = false;
  bool lower = false;
  bool digit = false;
  bool other_printable = false;  // printable, no letter or digit; space included
  bool white_space = false;      // \t \n \v \f \r: white space that is not printable
};

// The classes of `bytes`. Each byte is classified with masks, without a
// branch or an index that depends on it: the bytes are a typed value.
CharacterClasses ClassifyBytes(std::span<const uint8_t> bytes);

// The verdict of a rules text for `classes`: the rules are the pieces
// between '|' that are not empty (the single rule "10111" when there is
// none), tested in order; the first that gives 1 ends the test with 1,
// otherwise the result is that of the last one (0, or -1 for a rule shorter
// than five characters).
int EvaluateClassRules(std::string_view rules, const CharacterClasses& classes);

// The rule used when a rules text holds none: it only forbids white space
// that is not printable.
inline constexpr std::string_view kDefaultClassRule = "10111";

}  // namespace zodkit

#endif  // ZODKIT_SRC_CHARACTER_CLASS_RULE_H_
