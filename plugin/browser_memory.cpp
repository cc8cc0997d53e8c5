// Memory from the browser: the one piece of the browser's table that both the
// exports and the launch request use.
#include "plugin.h"

namespace {

NPNetscapeFuncs* browserTable;

}  // namespace

void UseBrowserTable(NPNetscapeFuncs* table) { browserTable = table; }

void* NPN_MemAlloc(uint32_t size) {
  if (!browserTable || !browserTable->memalloc) {
    return nullptr;
  }
  return browserTable->memalloc(size);
}

void NPN_MemFree(void* block) {
  if (block && browserTable && browserTable->memfree) {
    browserTable->memfree(block);
  }
}
