/*
 * Entry point: passes the command line to ApplicationMain and returns its status.
 */
#include "app/ApplicationMain.h"

int main(int argc, char** argv) { return vantiro_app::ApplicationMain(argc, argv); }
