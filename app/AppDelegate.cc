/*
 * Gives Application::Terminate, which tells the delegate at most once.
 */
#include "app/AppDelegate.h"

namespace vantiro_app {

void Application::Terminate() {
  if (terminated_) return;
  delegate_.applicationWillTerminate();
  terminated_ = true;
}

}  // namespace vantiro_app
