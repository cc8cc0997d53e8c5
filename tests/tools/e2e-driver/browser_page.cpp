// browser-page PLUGIN TYPE NAME=VALUE...: the browser stand-in showing one page
// whose embed element has the type TYPE and the attributes NAME=VALUE. Like a
// browser it has the shell loaded, takes the plug-in only when its version block
// claims TYPE, starts it, makes one instance with the element's attributes, gives it a window, and on leaving the page destroys the instance and
// shuts the plug-in down. Exit codes: 0 done, 2 bad use, 3 the plug-in did not
// load or start or does not claim the page's type, 4 an instance call failed.
#include <cstdio>
#include <string>

#include "nphost.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: browser-page PLUGIN TYPE NAME=VALUE...\n");
    return 2;
  }
  std::string plugin = argv[1];
  std::string type = argv[2];
  nphost::Attributes attributes;
  for (int i = 3; i < argc; ++i) {
    std::string attribute = argv[i];
    size_t equals = attribute.find('=');
    if (equals == std::string::npos) return 2;
    attributes.Add(attribute.substr(0, equals), attribute.substr(equals + 1));
  }

  // A browser picks the plug-in for an element by the types its version block claims.
  std::string claimed = nphost::VersionString(plugin, "MIMEType").value_or("");
  printf("plug-in MIMEType: %s\n", claimed.c_str());
  if (claimed.find(type) == std::string::npos) return 3;

  nphost::Browser browser(plugin);
  if (!browser.library.Loaded() || !browser.Start()) return 3;
  NPP_t instance{};
  NPError created = browser.New(&instance, attributes);
  printf("NPP_New: %d\n", created);
  int result = created == NPERR_NO_ERROR ? 0 : 4;
  if (result == 0) {
    nphost::HostWindow window;
    if (browser.SetWindow(&instance, window.npWindow()) != NPERR_NO_ERROR) result = 4;
    window.Settle();
    if (browser.Destroy(&instance) != NPERR_NO_ERROR) result = 4;
  }
  printf("NP_Shutdown: %d\n", browser.Shutdown());
  fflush(stdout);
  return result;
}
