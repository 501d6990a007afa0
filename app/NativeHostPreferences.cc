/*
 * Answers a preferences request on Linux by reading the manifest for the identifier at each
 * location and combining the verdicts into one result. JudgeManifests lets a broken manifest
 * outweigh valid ones, then succeeds if any is valid, and otherwise names every directory
 * searched. ShowPreferencesForExtension checks the setup problem and the host name before reading
 * any file, and calls the completion exactly once.
 */
#include "app/NativeHostPreferences.h"

#include "app/DisplayText.h"

namespace vantiro_app {

std::optional<PreferencesError> JudgeManifests(std::string_view identifier,
                                               std::span<const ManifestLocation> locations,
                                               std::span<const ManifestCheck> checks) {
  bool any_valid = false;
  for (const ManifestCheck& check : checks) {
    // The first invalid manifest ends the judgement, even when a later location holds a valid one.
    if (check.status == ManifestCheck::Status::kInvalid) return PreferencesError(check.description);
    if (check.status == ManifestCheck::Status::kValid) any_valid = true;
  }
  if (any_valid) return std::nullopt;

  std::string where;
  for (size_t i = 0; i < locations.size(); ++i) {
    // Three directories A, B and C give "A, B or C", and one gives just "A".
    if (i > 0) where += (i + 1 == locations.size()) ? " or " : ", ";
    where += Quoted(locations[i].directory);
  }
  return PreferencesError("The extension's native-messaging host manifest is not installed: there is no " +
                          Quoted(ManifestFileName(identifier)) + " in " +
                          (where.empty() ? "any directory" : where) + ". Run \"vantiro install\".");
}

void NativeHostPreferences::ShowPreferencesForExtension(std::string_view identifier, Completion completion) {
  if (!setup_problem_.empty()) {
    completion(PreferencesError(setup_problem_));
    return;
  }
  // The identifier is checked before it is used to build manifest file names.
  if (!IsValidHostName(identifier)) {
    completion(PreferencesError("The extension identifier " + Quoted(identifier) +
                                " is not a valid native-messaging host name."));
    return;
  }
  std::vector<ManifestCheck> checks;
  checks.reserve(locations_.size());
  for (const ManifestLocation& location : locations_) {
    checks.push_back(
        CheckManifestFile(location.browser, identifier, location.directory / ManifestFileName(identifier)));
  }
  completion(JudgeManifests(identifier, locations_, checks));
}

}  // namespace vantiro_app
