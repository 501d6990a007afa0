/*
 * Resolves the name inside \p{..}, \P{..} or [:..:] by trying the forms ICU's compiler tries, in
 * its order: the plain name given to UnicodeSet, then "word", "all", In<block>, Is<name> and
 * java... names. The name is first screened character by character. A property of strings is
 * caught through u_getPropertyEnum before any set is built. A set that comes back has its strings
 * stripped and carries whether the compile closes it over case and whether it is then negated. A
 * name no step accepts yields a default ResolvedProperty, whose kind is kUnknown.
 */
#include "platform/InputPatternProperty.h"

#include <unicode/uchar.h>

#include <string>

#include "platform/InputPatternSetStack.h"

namespace vantiro_platform {
namespace {

using Kind = ResolvedProperty::Kind;

// Tested one UTF-16 unit at a time, so any non-ASCII unit fails.
bool IsNameChar(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '_' ||
         c == '-' || c == '.' || c == '/' || c == '=';
}

// The property ICU's lookup takes the name (before any '=') for.
UProperty NamedProperty(const icu::UnicodeString& text) {
  // With no '=', indexOf gives -1 and the whole name is looked up; for "Age=3.0" only "Age" is. An
  // unknown name gives UCHAR_INVALID_CODE, which matches neither test that uses this lookup.
  const int32_t equals = text.indexOf(u'=');
  std::string name;
  icu::UnicodeString(text, 0, equals < 0 ? text.length() : equals).toUTF8String(name);
  return u_getPropertyEnum(name.c_str());
}

// Whether it is a property of strings (the emoji sequences): building one
// costs tens of milliseconds.
bool NamesPropertyOfStrings(const icu::UnicodeString& text) {
  const UProperty property = NamedProperty(text);
  // The emoji properties of strings are one contiguous run of UProperty values, so a single range
  // test covers them all.
  return property >= UCHAR_BASIC_EMOJI && property <= UCHAR_RGI_EMOJI;
}

bool SlowToBuild(const icu::UnicodeString& text) {
  // Only the name=value form counts, so "Age" alone is never slow.
  if (text.indexOf(u'=') < 0) return false;
  const UProperty property = NamedProperty(text);
  return property == UCHAR_AGE || property == UCHAR_SCRIPT_EXTENSIONS;
}

// The set UnicodeSet builds for "[\p{text}]", or none when it rejects it.
bool BuildSet(const icu::UnicodeString& text, icu::UnicodeSet& out) {
  UErrorCode status = U_ZERO_ERROR;
  // Wrapping the name as "[\p{name}]" lets UnicodeSet apply its own name, name=value and loose
  // matching; "Lu" becomes "[\p{Lu}]".
  icu::UnicodeString pattern(u"[\\p{");
  pattern.append(text).append(u"}]");
  out.applyPattern(pattern, status);
  return U_SUCCESS(status);
}

ResolvedProperty Resolved(icu::UnicodeSet set, bool closed, bool negated) {
  ResolvedProperty out;
  out.kind = Kind::kSet;
  out.set = std::move(set);
  // Only code points are left to be charged and closed.
  out.set.removeAllStrings();
  out.closed = closed;
  out.negated = negated;
  return out;
}

ResolvedProperty OfStrings() {
  ResolvedProperty out;
  out.kind = Kind::kPropertyOfStrings;
  return out;
}

}  // namespace

ResolvedProperty ResolveInputPatternProperty(const icu::UnicodeString& name, bool negated) {
  for (int32_t i = 0; i < name.length(); ++i) {
    if (!IsNameChar(name.charAt(i))) {
      ResolvedProperty out;
      out.kind = Kind::kUnsupported;
      return out;
    }
  }
  // The name as it is.
  if (NamesPropertyOfStrings(name)) return OfStrings();
  icu::UnicodeSet set;
  if (BuildSet(name, set)) {
    ResolvedProperty out = Resolved(std::move(set), true, negated);
    out.slow_to_build = SlowToBuild(name);
    return out;
  }
  // Reached only when UnicodeSet rejects the name. "word" is matched ignoring case, so "WORD" also
  // gives \w, unclosed.
  if (name.caseCompare(u"word", 0) == 0) {
    // The set of \w, copied unfrozen.
    set.addAll(*ClassEscapeSet('w'));
    return Resolved(std::move(set), false, negated);
  }
  // Exact match, unlike "word".
  if (name == u"all") {
    set.add(0, 0x10FFFF);
    return Resolved(std::move(set), false, negated);
  }
  // At least one character must follow the prefix: "InGreek" looks up Block with the value
  // "Greek", and a failed lookup gives kUnknown.
  if (name.startsWith(u"In") && name.length() >= 3) {
    UErrorCode status = U_ZERO_ERROR;
    set.applyPropertyAlias(u"Block", icu::UnicodeString(name, 2), status);
    if (U_FAILURE(status)) return {};
    return Resolved(std::move(set), false, negated);
  }
  if (name.startsWith(u"Is") && name.length() >= 3) {
    icu::UnicodeString rest(name, 2);
    // A '=' after "Is" is refused, so "IsAge=3.0" is kUnknown.
    if (rest.indexOf(u'=') >= 0) return {};
    bool rest_negated = negated;
    // IsAssigned becomes the complement of unassigned: \p{IsAssigned} gives rest_negated true, and
    // \P{IsAssigned} gives false.
    if (rest.caseCompare(u"assigned", 0) == 0) {
      rest = u"unassigned";
      rest_negated = !rest_negated;
    } else if (rest.caseCompare(u"TitleCase", 0) == 0) {
      rest = u"Titlecase_Letter";
    }
    // The stripped name is checked again, so "IsRGI_Emoji" is caught like "RGI_Emoji".
    if (NamesPropertyOfStrings(rest)) return OfStrings();
    if (!BuildSet(rest, set)) return {};
    return Resolved(std::move(set), true, rest_negated);
  }
  if (name.startsWith(u"java")) {
    // ICU's java... names (javaLowerCase, javaDefined, ...): counted as all
    // of Unicode, closed, whatever the negation.
    set.add(0, 0x10FFFF);
    return Resolved(std::move(set), true, false);
  }
  return {};
}

}  // namespace vantiro_platform
