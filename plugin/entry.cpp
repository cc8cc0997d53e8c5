// The plug-in's exports, its function table, instances and their windows.
#include "plugin.h"

HINSTANCE pluginModule;

namespace {

NPPluginFuncs* pluginTable;     // the browser-owned table NP_GetEntryPoints filled

const char kInstanceProperty[] = "instance->pdata";

// Version 9 of the interface brought URL notification and the javaClass slot.
const uint8_t kMinorWithNotification = 9;

struct EmbedInstance {
  NPWindow* window;  // the structure of the last NPP_SetWindow
  uint16_t mode;     // NP_EMBED or NP_FULL; kept, not used
  HWND hwnd;         // the subclassed browser window, or null
  WNDPROC savedWndProc;  // its procedure before subclassing; set exactly when hwnd is
};

LRESULT CALLBACK EmbedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

void RestoreWindow(EmbedInstance* record) {
  SetWindowLongPtrA(record->hwnd, GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(record->savedWndProc));
  RemovePropA(record->hwnd, kInstanceProperty);
  record->hwnd = nullptr;
  record->savedWndProc = nullptr;
}

void Repaint(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
}

void SubclassWindow(EmbedInstance* record, HWND hwnd) {
  // The property goes first so that the new procedure always finds its record.
  SetPropA(hwnd, kInstanceProperty, record);
  LONG_PTR previous = SetWindowLongPtrA(hwnd, GWLP_WNDPROC,
                                        reinterpret_cast<LONG_PTR>(EmbedWindowProc));
  if (previous == 0) {
    // Not ours to subclass (gone, or another process's): leave it alone.
    RemovePropA(hwnd, kInstanceProperty);
    return;
  }
  record->savedWndProc = reinterpret_cast<WNDPROC>(previous);
  record->hwnd = hwnd;
  Repaint(hwnd);
}

// Every message goes on to the browser's own procedure; the plug-in draws nothing.
// Its answer comes back as well: answering 0 to everything would, for one, make the
// window ignore the mouse (WM_NCHITTEST) and lose the answer to every query.
LRESULT CALLBACK EmbedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* record = static_cast<EmbedInstance*>(GetPropA(hwnd, kInstanceProperty));
  if (!record || !record->savedWndProc) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  WNDPROC saved = record->savedWndProc;
  if (message == WM_NCDESTROY) {
    // The window dies before the browser told us: let go of it now, so that no later
    // call touches a handle that may already name another window.
    RestoreWindow(record);
  }
  return CallWindowProcA(saved, hwnd, message, wParam, lParam);
}

NPError NPP_Initialize() { return NPERR_NO_ERROR; }

void NPP_Shutdown() {}

NPError NPP_New(NPMIMEType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                char* argv[], NPSavedData*) {
  if (!instance) {
    return NPERR_INVALID_INSTANCE_ERROR;
  }
  auto* record = static_cast<EmbedInstance*>(NPN_MemAlloc(sizeof(EmbedInstance)));
  instance->pdata = record;
  if (!record) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  record->window = nullptr;
  record->mode = mode;
  record->hwnd = nullptr;
  record->savedWndProc = nullptr;
  StartLauncher(argc, argn, argv);
  return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**) {
  if (!instance || !instance->pdata) {
    return NPERR_INVALID_INSTANCE_ERROR;
  }
  auto* record = static_cast<EmbedInstance*>(instance->pdata);
  if (record->hwnd) {
    RestoreWindow(record);
  }
  NPN_MemFree(record);
  instance->pdata = nullptr;
  return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* newWindow) {
  if (!instance || !instance->pdata) {
    return NPERR_INVALID_INSTANCE_ERROR;
  }
  auto* record = static_cast<EmbedInstance*>(instance->pdata);
  HWND hwnd = newWindow ? static_cast<HWND>(newWindow->window) : nullptr;
  if (record->hwnd) {
    if (hwnd == record->hwnd) {
      Repaint(hwnd);
      record->window = newWindow;
      return NPERR_NO_ERROR;
    }
    RestoreWindow(record);
  }
  if (hwnd) {
    SubclassWindow(record, hwnd);
  }
  record->window = newWindow;
  return NPERR_NO_ERROR;
}

NPError StreamResult(NPP instance) {
  return instance ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR;
}

// The stream is not wanted: its type stays as the browser proposed it.
NPError NPP_NewStream(NPP instance, NPMIMEType, NPStream*, NPBool, uint16_t*) {
  return StreamResult(instance);
}

NPError NPP_DestroyStream(NPP instance, NPStream*, NPReason) {
  return StreamResult(instance);
}

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

int32_t NPP_WriteReady(NPP, NPStream*) { return 0x0FFFFFFF; }

// Accepts and discards whatever the browser sends.
int32_t NPP_Write(NPP, NPStream*, int32_t, int32_t len, void*) { return len; }

void NPP_Print(NPP instance, NPPrint* printInfo) {
  if (instance && printInfo && printInfo->mode == NP_FULL) {
    printInfo->print.fullPrint.pluginPrinted = false;  // the browser prints the page
  }
}

void NPP_URLNotify(NPP, const char*, NPReason, void*) {}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    pluginModule = instance;
  }
  return TRUE;
}

NPError WINAPI NP_GetEntryPoints(NPPluginFuncs* table) {
  if (!table) {
    return NPERR_INVALID_FUNCTABLE_ERROR;
  }
  table->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  table->newp = NPP_New;
  table->destroy = NPP_Destroy;
  table->setwindow = NPP_SetWindow;
  table->newstream = NPP_NewStream;
  table->destroystream = NPP_DestroyStream;
  table->asfile = NPP_StreamAsFile;
  table->writeready = NPP_WriteReady;
  table->write = NPP_Write;
  table->print = NPP_Print;
  table->event = nullptr;
  pluginTable = table;
  return NPERR_NO_ERROR;
}

NPError WINAPI NP_Initialize(NPNetscapeFuncs* browserFuncs) {
  if (!browserFuncs) {
    return NPERR_INVALID_FUNCTABLE_ERROR;
  }
  UseBrowserTable(browserFuncs);
  if ((browserFuncs->version >> 8) != NP_VERSION_MAJOR) {
    return NPERR_INCOMPATIBLE_VERSION_ERROR;
  }
  // Older browsers' plug-in tables end before these two slots.
  if ((browserFuncs->version & 0xFF) >= kMinorWithNotification && pluginTable) {
    pluginTable->urlnotify = NPP_URLNotify;
    pluginTable->javaClass = nullptr;
  }
  return NPP_Initialize();
}

NPError WINAPI NP_Shutdown(void) {
  NPP_Shutdown();
  UseBrowserTable(nullptr);
  return NPERR_NO_ERROR;
}

}  // extern "C"
