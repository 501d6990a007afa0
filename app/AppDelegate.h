// The application object and its delegate.
//
// `Application` stands in for the shared application of a windowed program:
// it knows whether it has been asked to end, and tells its delegate before it
// does. The run loop that watches it lives in ApplicationMain.
#ifndef APP_APP_DELEGATE_H_
#define APP_APP_DELEGATE_H_

namespace vantiro_app {

// The application's delegate. It keeps no state and does nothing on launch or
// termination: the application has nothing to set up or save.
class AppDelegate {
 public:
  virtual ~AppDelegate() = default;

  virtual void applicationDidFinishLaunching() {}
  virtual void applicationWillTerminate() {}
};

class Application {
 public:
  explicit Application(AppDelegate& delegate) : delegate_(delegate) {}

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Tells the delegate that launching has finished.
  void FinishLaunching() { delegate_.applicationDidFinishLaunching(); }

  // Asks the application to end. The delegate hears of it once; later calls
  // change nothing.
  void Terminate();

  bool terminated() const { return terminated_; }

 private:
  AppDelegate& delegate_;
  bool terminated_ = false;
};

}  // namespace vantiro_app

#endif  // APP_APP_DELEGATE_H_
