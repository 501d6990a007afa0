// The set a property of an input pattern stands for (\p{name}, \P{name},
// [:name:], [:^name:]), resolved as ICU's regular-expression compiler
// resolves it, without the compile's closure over case.
#ifndef PLATFORM_INPUT_PATTERN_PROPERTY_H_
#define PLATFORM_INPUT_PATTERN_PROPERTY_H_

#include <unicode/uniset.h>
#include <unicode/unistr.h>

namespace vantiro_platform {

struct ResolvedProperty {
  enum class Kind {
    kSet,                // `set` holds it
    kPropertyOfStrings,  // refused before its strings are built
    kUnknown,            // ICU rejects the name
    kUnsupported,        // a character ICU might read as set syntax
  };
  Kind kind = Kind::kUnknown;
  // The property's code points, before the compile closes them over case
  // and before negation.
  icu::UnicodeSet set;
  // Whether the compile closes `set` over case: it does for names UnicodeSet
  // knows and for the Is... and java... forms, not for In<block>, "word" and
  // "all".
  bool closed = false;
  // Whether the compile then complements it.
  bool negated = false;
  // An Age or Script_Extensions value: ICU builds these from every range of
  // its data (up to about 150 us), the others from a ready table.
  bool slow_to_build = false;
};

// `name` is the text between the braces or the colons, as the compiler read
// it; `negated` for \P and [:^..:]. The steps are the compiler's: the name as
// UnicodeSet reads it (name, name=value, ICU's loose matching), then "word",
// "all", In<block>, Is<name> ("IsAssigned" and "IsTitleCase" mapped as ICU
// maps them) and the java... names. Only the first of them whose name ICU's
// own property lookup (u_getPropertyEnum) gives a property of strings stops
// there, before any set is built. A name holding anything but letters,
// digits, ' ', '_', '-', '.', '/' and '=' is kUnsupported: ICU pastes the
// name into a UnicodeSet pattern, where some of them are set syntax.
ResolvedProperty ResolveInputPatternProperty(const icu::UnicodeString& name, bool negated);

}  // namespace vantiro_platform

#endif  // PLATFORM_INPUT_PATTERN_PROPERTY_H_
