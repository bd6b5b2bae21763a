// What a window manager asks of a client window, for the tests under Xvfb:
//   wm_client ping WINDOW [LIMIT_MS]  sends _NET_WM_PING and waits for the
//       answer; prints the milliseconds and exits 0 when it came within the
//       limit (1000 ms by default), else exits 1.
//   wm_client close WINDOW            sends the window the request to close
//       (WM_DELETE_WINDOW) that the window manager sends for its close box.
#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_client_message_event_t Message(xcb_window_t window, xcb_atom_t type) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  return event;
}

int Ping(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, int limit_ms) {
  const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t ping = Atom(connection, "_NET_WM_PING");
  // The answer goes to the root window, for whoever listens there.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  constexpr std::uint32_t kStamp = 0x10ad;
  xcb_client_message_event_t event = Message(window, protocols);
  event.data.data32[0] = ping;
  event.data.data32[1] = kStamp;
  event.data.data32[2] = window;
  const auto start = std::chrono::steady_clock::now();
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(connection);

  const auto deadline = start + std::chrono::milliseconds(limit_ms);
  for (;;) {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> got(raw, &std::free);
      if ((raw->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(raw);
      if (answer->type == protocols && answer->data.data32[0] == ping &&
          answer->data.data32[1] == kStamp && answer->data.data32[2] == window) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        std::printf("%lld\n", static_cast<long long>(ms.count()));
        return 0;
      }
    }
    if (xcb_connection_has_error(connection)) return 2;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 1;
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    (void)poll(&fd, 1, static_cast<int>(left.count()));
  }
}

// The request a window manager sends when the user closes the window.
int Close(xcb_connection_t* connection, xcb_window_t window) {
  xcb_client_message_event_t event = Message(window, Atom(connection, "WM_PROTOCOLS"));
  event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
  return xcb_connection_has_error(connection) ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ping|close WINDOW [LIMIT_MS]\n", argv[0]);
    return 2;
  }
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) return 2;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[2], nullptr, 0));
  const std::string command = argv[1];
  int status = 2;
  if (command == "ping") status = Ping(connection, root, window, argc > 3 ? std::atoi(argv[3]) : 1000);
  if (command == "close") status = Close(connection, window);
  xcb_disconnect(connection);
  return status;
}
