/*
 * Runs the vantiro command-line program. ApplicationMain gathers the arguments and a
 * ProgramContext of streams, environment and this program's directory. RunVantiro parses the
 * arguments and dispatches to help, install or open. Install resolves manifest locations for the
 * chosen browsers and installs manifests that name the host program. Open builds the preferences,
 * an Application with its delegate and a ViewController wired to a text label. It then drives the
 * controller from commands on the input stream, or with a single open followed by close. Each
 * failure, including an escaping exception, ends in an exit code and a message on the error
 * stream.
 */
#include "app/ApplicationMain.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/DisplayText.h"
#include "app/ExtensionIdentifier.h"
#include "app/ManifestInstaller.h"
#include "app/NativeHostPreferences.h"
#include "app/TextField.h"
#include "app/ViewController.h"

namespace vantiro_app {
namespace {

namespace fs = std::filesystem;

// Reads one line, keeping at most kMaxCommandLen bytes of it. False at the
// end of input when nothing was read.
bool ReadCommandLine(std::istream& in, std::string& line) {
  // Cleared first so nothing from the previous line survives into this one.
  line.clear();
  bool read_any = false;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    read_any = true;
    if (c == '\n') return true;
    // Bytes past kMaxCommandLen are read and dropped, not left in the stream, so the next call
    // still starts at the following line.
    if (line.size() < kMaxCommandLen) line.push_back(static_cast<char>(c));
  }
  // A last line without a newline still counts; only an input already at its end gives false.
  return read_any;
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\f\v";
  const size_t first = text.find_first_not_of(kBlank);
  // An all-blank line becomes empty, which the caller skips; for example "  open\r" trims to
  // "open".
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The user's actions, one per line, until "close" or the end of input.
void RunInteractive(ViewController& controller, const Application& application,
                    const ProgramContext& context) {
  std::string line;
  // Terminated is checked before each read, so the loop stops as soon as the application has
  // ended, without waiting for more input.
  while (!application.terminated() && ReadCommandLine(context.in, line)) {
    const std::string_view command = Trimmed(line);
    if (command.empty()) continue;
    if (command == "open") {
      controller.OpenExtensionPreferences();
    } else if (command == "close") {
      controller.closeApp();
    } else {
      context.err << "vantiro: unknown command " << Quoted(command) << " (open or close)\n";
    }
  }
  // The end of input closes the window like "close".
  controller.closeApp();
}

int RunOpen(const Options& options, const ProgramContext& context) {
  // A location problem goes into the preferences instead of being printed here, so open still
  // shows its window.
  ManifestLocations where = ResolveManifestLocations(options.browsers, options.manifest_dir, context.env);
  NativeHostPreferences preferences(std::move(where.locations), std::move(where.problem));
  AppDelegate delegate;
  Application application(delegate);

  // The window: one label, connected to its controller. The label outlives
  // the controller's use of it.
  TextField label(&context.out);
  const std::shared_ptr<ViewController> controller = ViewController::Create(preferences, application);
  // The label is attached before viewDidLoad, so the controller can write to it while loading.
  controller->appNameLabel = &label;
  controller->viewDidLoad();
  application.FinishLaunching();

  if (options.interactive) {
    RunInteractive(*controller, application, context);
  } else {
    // The preferences answer before returning, so the label holds the
    // answer when the application closes.
    controller->OpenExtensionPreferences();
    controller->closeApp();
  }
  // The exit code depends only on the controller's last answer, not on the commands typed.
  return controller->last_answer() == ViewController::Answer::kError ? kExitFailure : kExitSuccess;
}

// `path` made absolute against the working directory, without "." parts.
// Symbolic links and ".." are kept: the browser resolves them when it starts
// the host, as the user meant.
fs::path AbsoluteHostPath(const fs::path& path, std::error_code& ec) {
  // Example: "./bin/./host" in working directory "/work" becomes "/work/bin/host". Empty parts,
  // such as one left by a trailing slash, are skipped too.
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return {};
  fs::path out;
  for (const fs::path& part : absolute) {
    if (part != "." && !part.empty()) out /= part;
  }
  return out;
}

int RunInstall(const Options& options, const ProgramContext& context) {
  InstallRequest request;
  if (!options.host.empty()) {
    std::error_code ec;
    request.host = AbsoluteHostPath(options.host, ec);
    if (ec) {
      context.err << "vantiro: cannot make " << Quoted(options.host) << " absolute: " << ec.message() << '\n';
      return kExitFailure;
    }
  } else if (!context.program_directory.empty()) {
    // Without --host, the host is taken to sit beside this program, under kExtensionProgramName.
    request.host = context.program_directory / kExtensionProgramName;
  } else {
    context.err << "vantiro: the directory of this program is unknown; name the host program with --host\n";
    return kExitFailure;
  }
  request.chromium_extension_ids = options.chromium_extension_ids;
  request.firefox_extension_ids = options.firefox_extension_ids;

  const ManifestLocations where =
      ResolveManifestLocations(options.browsers, options.manifest_dir, context.env);
  // A location problem stops the install before any manifest is written.
  if (!where.problem.empty()) {
    context.err << "vantiro: " << where.problem << '\n';
    return kExitFailure;
  }
  // The exit code follows InstallManifests's boolean result; its messages go to the two streams
  // passed to it.
  return InstallManifests(kExtensionIdentifier, where.locations, request, context.out, context.err)
             ? kExitSuccess
             : kExitFailure;
}

}  // namespace

int RunVantiro(std::span<const std::string_view> args, const ProgramContext& context) {
  try {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.options.has_value()) {
      context.err << "vantiro: " << parsed.error << "\nTry \"vantiro --help\".\n";
      return kExitUsage;
    }
    // Each command returns from its case; reaching the final return means an exception was caught.
    switch (parsed.options->command) {
      case Options::Command::kHelp:
        context.out << UsageText();
        return kExitSuccess;
      case Options::Command::kInstall:
        return RunInstall(*parsed.options, context);
      case Options::Command::kOpen:
        return RunOpen(*parsed.options, context);
    }
  } catch (const std::exception& e) {
    context.err << "vantiro: " << e.what() << '\n';
  } catch (...) {
    context.err << "vantiro: unexpected failure\n";
  }
  return kExitFailure;
}

int ApplicationMain(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  std::error_code ec;
  // Reads the Linux /proc link to this executable. On failure the program directory is left empty,
  // so install then needs --host.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  ProgramContext context{std::cin, std::cout, std::cerr, ProcessEnvironment(),
                         ec ? fs::path() : self.parent_path()};
  return RunVantiro(args, context);
}

}  // namespace vantiro_app
