// tolvar-browser: the desktop browser.
#include "browser_lib/run.h"

int main(int argc, char** argv) { browser_lib::run(argc, argv); }
