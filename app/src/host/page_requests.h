// What a window's page may ask of the user through the engine, and the page's
// desktop notifications. Internal to host/.
//
// The engine leaves a page's permission requests (microphone, camera,
// notifications, screen, location, pointer lock) pending and answers an HTTP
// sign-in challenge with empty credentials unless the application answers. A
// window answers them itself: requests of an origin its options' `may_ask`
// admits get a window-modal prompt, one at a time; every other request is
// refused at once. A permission answer holds for its origin and kind until
// the program ends; closing the prompt blocks. A new page (a navigation) or
// closing the window withdraws what is still pending: permissions are refused,
// sign-ins cancelled. No credential is kept: it goes to the engine and the
// prompt is gone.
#pragma once

namespace host::detail {

struct AppCore;
class WebWindow;

// Main thread, once per window, after its page exists. Also shows the
// notifications of every page of the window's profile on the desktop.
void install_page_requests(AppCore& core, WebWindow& window);

}  // namespace host::detail
