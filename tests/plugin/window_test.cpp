// The windows a browser gives its instances: subclassed, repainted, given back.
#include "plugin_fixture.h"

using nphost::HostWindow;

namespace {

// The window property under which the plug-in keeps the instance's pdata; the text must match the
// plug-in's own exactly.
const char kProperty[] = "instance->pdata";

// Gives each test a started plug-in with one live instance and no window yet. Tests hand it
// windows through SetWindow and judge the result from outside, by the window's procedure, its
// property and the messages that reach the host. TearDown destroys the instance if the test did
// not, before the base class shuts the plug-in down.
class PluginWindow : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(browser->Start());
    // The list is shared by all tests, so messages left from an earlier one would spoil the
    // counts.
    nphost::ReceivedMessages().clear();
    nphost::Attributes none;
    ASSERT_EQ(browser->New(&instance, none), NPERR_NO_ERROR);
  }
  void TearDown() override {
    // The hooks capture locals of the test body by reference. Those are gone by now, so the hook
    // must be cleared before anything else can send a message.
    nphost::onHostMessage = nullptr;
    // Destroy leaves pdata null, which tells that the test has already destroyed the instance. It
    // is also null when SetUp failed before New.
    if (instance.pdata) {
      EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
    }
    PluginTest::TearDown();
  }

  // Meaningful only while the instance lives, as it compares the property with the current pdata.
  // It is not the opposite of Untouched: a window with only its procedure or only its property
  // changed fails both.
  bool Subclassed(const HostWindow& window) const {
    return window.Procedure() != nphost::HostWindowProcedure() &&
           GetPropA(window.hwnd(), kProperty) == instance.pdata;
  }
  bool Untouched(const HostWindow& window) const {
    return window.Procedure() == nphost::HostWindowProcedure() &&
           GetPropA(window.hwnd(), kProperty) == nullptr;
  }
  // How many probes sent to the window reached the host's own procedure.
  int ProbesReceived(const HostWindow& window, WPARAM wParam, LPARAM lParam) const {
    int count = 0;
    for (const nphost::ReceivedMessage& m : nphost::ReceivedMessages()) {
      // The whole comparison is one bool, adding 1 for a full match and 0 otherwise.
      count += m.hwnd == window.hwnd() && m.message == nphost::kProbeMessage &&
               m.wParam == wParam && m.lParam == lParam;
    }
    return count;
  }

  NPP_t instance{};
};

TEST_F(PluginWindow, IsSubclassedRepaintedAndGivenBackOnDestroy) {
  HostWindow window;
  int paints = window.PaintCount();
  EXPECT_EQ(browser->SetWindow(&instance, window.npWindow()), NPERR_NO_ERROR);
  EXPECT_TRUE(Subclassed(window));
  EXPECT_EQ(window.PaintCount(), paints + 1) << "repainted at once";

  // Messages reach the browser's own procedure with their values, and its answer
  // comes back.
  EXPECT_EQ(SendMessageA(window.hwnd(), nphost::kProbeMessage, 7, 1234), nphost::kProbeAnswer);
  // Exactly one: 0 would mean the probe was swallowed, 2 that it was passed on twice.
  EXPECT_EQ(ProbesReceived(window, 7, 1234), 1);

  // The window outlives the instance here, so that its procedure and property can still be
  // examined afterwards.
  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
  EXPECT_EQ(instance.pdata, nullptr);
  EXPECT_TRUE(Untouched(window));
}

TEST_F(PluginWindow, SameHandleAgainOnlyRepaints) {
  HostWindow window;
  ASSERT_EQ(browser->SetWindow(&instance, window.npWindow()), NPERR_NO_ERROR);
  WNDPROC plugged = window.Procedure();
  int paints = window.PaintCount();

  // A different NPWindow with the same handle and only x changed, so the handle has to decide
  // whether the window is new.
  NPWindow moved = *window.npWindow();
  moved.x += 5;
  EXPECT_EQ(browser->SetWindow(&instance, &moved), NPERR_NO_ERROR);
  EXPECT_EQ(window.PaintCount(), paints + 1);
  EXPECT_EQ(window.Procedure(), plugged);
  // Had the second call saved the plug-in's own procedure as the one to forward to, the probe
  // would not reach the host.
  EXPECT_EQ(SendMessageA(window.hwnd(), nphost::kProbeMessage, 1, 2), nphost::kProbeAnswer);
  EXPECT_EQ(ProbesReceived(window, 1, 2), 1);

  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
  EXPECT_TRUE(Untouched(window));
}

TEST_F(PluginWindow, NewHandleGivesTheFirstWindowBackFirst) {
  HostWindow first;
  HostWindow second;
  ASSERT_EQ(browser->SetWindow(&instance, first.npWindow()), NPERR_NO_ERROR);
  ASSERT_TRUE(Subclassed(first));

  // The second window is painted right after it is subclassed: by then the first
  // must have its own procedure back.
  bool firstRestoredAtSecondsPaint = false;
  nphost::onHostMessage = [&](HWND hwnd, UINT message) {
    if (hwnd == second.hwnd() && message == WM_PAINT) {
      // The flag starts false, so a missing paint fails the test as well. The count below allows
      // just one paint, so the flag comes from a single look.
      firstRestoredAtSecondsPaint = Untouched(first) && Subclassed(second);
    }
  };
  int paints = second.PaintCount();
  EXPECT_EQ(browser->SetWindow(&instance, second.npWindow()), NPERR_NO_ERROR);
  EXPECT_EQ(second.PaintCount(), paints + 1);
  EXPECT_TRUE(firstRestoredAtSecondsPaint);
  EXPECT_TRUE(Untouched(first));
  EXPECT_TRUE(Subclassed(second));

  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
  EXPECT_TRUE(Untouched(second));
}

TEST_F(PluginWindow, NullHandleRestoresAndSubclassesNothing) {
  HostWindow window;
  ASSERT_EQ(browser->SetWindow(&instance, window.npWindow()), NPERR_NO_ERROR);
  ASSERT_TRUE(Subclassed(window));

  // Both ways of saying "no window" are tried: a structure with a null handle, then a null
  // structure. The second finds nothing attached any more and must change nothing.
  NPWindow noHandle = *window.npWindow();
  noHandle.window = nullptr;
  EXPECT_EQ(browser->SetWindow(&instance, &noHandle), NPERR_NO_ERROR);
  EXPECT_TRUE(Untouched(window));
  EXPECT_EQ(browser->SetWindow(&instance, nullptr), NPERR_NO_ERROR);
  EXPECT_TRUE(Untouched(window));

  // The instance can take a window again afterwards.
  EXPECT_EQ(browser->SetWindow(&instance, window.npWindow()), NPERR_NO_ERROR);
  EXPECT_TRUE(Subclassed(window));
  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
  EXPECT_TRUE(Untouched(window));
}

TEST_F(PluginWindow, NoWindowAtFirstMeansNoWindowCall) {
  // Supplies valid fields for the structure and never gives its handle to the plug-in.
  HostWindow bystander;
  NPWindow noHandle = *bystander.npWindow();
  noHandle.window = nullptr;
  EXPECT_EQ(browser->SetWindow(&instance, &noHandle), NPERR_NO_ERROR);
  EXPECT_EQ(browser->SetWindow(&instance, nullptr), NPERR_NO_ERROR);
  EXPECT_TRUE(Untouched(bystander));
  size_t before = nphost::ReceivedMessages().size();
  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
  // An unchanged list shows that destroying an instance without a window sent no message to the
  // host's procedure.
  EXPECT_EQ(nphost::ReceivedMessages().size(), before);
  EXPECT_EQ(instance.pdata, nullptr);
}

TEST_F(PluginWindow, WindowDestroyedFirstIsLetGoBeforeItDies) {
  auto window = std::make_unique<HostWindow>();
  ASSERT_EQ(browser->SetWindow(&instance, window->npWindow()), NPERR_NO_ERROR);
  // Kept apart because the HostWindow object is gone after the reset, while the hook still has to
  // recognize its handle.
  HWND dying = window->hwnd();
  bool letGo = false;
  nphost::onHostMessage = [&](HWND hwnd, UINT message) {
    // WM_NCDESTROY is the last message a window gets. The hook asks Windows directly through the
    // handle, as the HostWindow is being destroyed at that moment.
    if (hwnd == dying && message == WM_NCDESTROY) {
      letGo = GetPropA(hwnd, kProperty) == nullptr &&
              reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)) ==
                  nphost::HostWindowProcedure();
    }
  };
  window.reset();
  EXPECT_TRUE(letGo) << "the last message still found the plug-in attached";
  // The instance outlived its window, so Destroy has to succeed with nothing left to restore.
  EXPECT_EQ(browser->Destroy(&instance), NPERR_NO_ERROR);
  EXPECT_EQ(instance.pdata, nullptr);
}

TEST_F(PluginWindow, InstancesKeepTheirOwnWindows) {
  // TearDown knows only the fixture's instance, so the test must destroy this one itself.
  NPP_t other{};
  nphost::Attributes none;
  ASSERT_EQ(browser->New(&other, none), NPERR_NO_ERROR);
  HostWindow mine;
  HostWindow theirs;
  ASSERT_EQ(browser->SetWindow(&instance, mine.npWindow()), NPERR_NO_ERROR);
  ASSERT_EQ(browser->SetWindow(&other, theirs.npWindow()), NPERR_NO_ERROR);
  // Subclassed compares with the fixture's instance, so each property is checked directly against
  // its own owner.
  EXPECT_EQ(GetPropA(mine.hwnd(), kProperty), instance.pdata);
  EXPECT_EQ(GetPropA(theirs.hwnd(), kProperty), other.pdata);
  EXPECT_EQ(browser->Destroy(&other), NPERR_NO_ERROR);
  EXPECT_TRUE(Untouched(theirs));
  // Destroying one instance must leave the other's window attached and still forwarding. That
  // window then goes at the end of the test body, before TearDown destroys its instance.
  EXPECT_TRUE(Subclassed(mine));
  EXPECT_EQ(SendMessageA(mine.hwnd(), nphost::kProbeMessage, 3, 4), nphost::kProbeAnswer);
  EXPECT_EQ(ProbesReceived(mine, 3, 4), 1);
}

}  // namespace
