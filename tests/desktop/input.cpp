// desktop-input: a keyboard and a pointer of a test's own in a desktop session: on a Wayland
// compositor that offers the virtual keyboard and virtual pointer protocols (sway, and any
// wlroots compositor), or with --x11 on the X server of DISPLAY (its XTEST extension). One
// long-lived device of each kind, driven by lines on standard input; each line is answered
// "ok" (or "error: ...") once the compositor or server has taken it:
//
//   move X Y              the pointer to X, Y of the screen
//   click                 the left button, pressed and let go
//   press, release        the left button pressed, let go (a click with time between)
//   type DELAY TEXT       TEXT (printable ASCII, the rest of the line) key by key, DELAY ms from
//                         one key press to the next, each key let go halfway; answered
//                         "ok late MS" when this program was held up and two of its strokes came
//                         more than 5 ms further apart than that (no scanner's burst, then)
//   key NAME[+NAME...]    one key with modifiers held, as xdotool names them: ctrl+space, Return
//   sleep MS
//   stamp clock|zero      from now on, each Wayland key carries the time it was sent (clock, at
//                         first) or 0, as wtype and some remote-desktop tools stamp them
//
// On Wayland every key carries the time it was sent on this program's own monotonic clock
// (unless stamped 0), which the compositor passes on to the client; the X server stamps each key as it takes it,
// and this program waits for it to have taken each one. Either way a burst's times are what
// this program made them.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

uint32_t Now()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The devices of one kind of session. Modifiers are xkb's names: Shift, Control, Mod1, Mod4.
class TDevices {
public:
    virtual ~TDevices() = default;
    // Makes the devices and the keyboard's map; what went wrong, or "".
    virtual std::string Start() = 0;
    virtual void Move(unsigned x, unsigned y) = 0;
    virtual void Button(bool down) = 0;
    virtual void Key(xkb_keycode_t code, bool down, uint32_t time) = 0;
    virtual void Hold(const std::vector<std::string>& modifiers, bool down) = 0;
    virtual void Flush() = 0;
    // Waits until everything sent has been taken; false when the connection is gone.
    virtual bool Sync() = 0;

    xkb_keymap* Keymap = nullptr;
};

// On a Wayland compositor: a virtual keyboard with a US map of this program's, a virtual pointer.
class TWaylandDevices : public TDevices {
public:
    TWaylandDevices(wl_display* display, int width, int height) : FDisplay(display), FWidth(width), FHeight(height) {}

    std::string Start() override
    {
        static const wl_registry_listener listener{Global, [](void*, wl_registry*, uint32_t) {}};
        wl_registry_add_listener(wl_display_get_registry(FDisplay), &listener, this);
        wl_display_roundtrip(FDisplay);
        if (!FSeat || !FKeyboards || !FPointers)
            return "the compositor offers no seat, or no virtual keyboard or pointer";
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
        Keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (!Keymap)
            return "the us keyboard map cannot be made (xkb-data)";
        char* text = xkb_keymap_get_as_string(Keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        const size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        if (fd < 0 || write(fd, text, size) != ssize_t(size))
            return std::string("the keyboard map cannot be handed over: ") + std::strerror(errno);
        std::free(text);
        FKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(FKeyboards, FSeat);
        zwp_virtual_keyboard_v1_keymap(FKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
        close(fd);
        FPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(FPointers, FSeat);
        return Sync() ? "" : "the compositor refused the devices";
    }

    void Move(unsigned x, unsigned y) override
    {
        zwlr_virtual_pointer_v1_motion_absolute(FPointer, Now(), x, y, unsigned(FWidth), unsigned(FHeight));
        zwlr_virtual_pointer_v1_frame(FPointer);
    }

    void Button(bool down) override
    {
        constexpr uint32_t kLeft = 0x110;                // BTN_LEFT
        zwlr_virtual_pointer_v1_button(FPointer, Now(), kLeft, down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(FPointer);
    }

    void Key(xkb_keycode_t code, bool down, uint32_t time) override
    {
        zwp_virtual_keyboard_v1_key(FKeyboard, time, code - 8, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    }

    void Hold(const std::vector<std::string>& modifiers, bool down) override
    {
        uint32_t mask = 0;
        for (const std::string& name : modifiers)
            if (const xkb_mod_index_t index = xkb_keymap_mod_get_index(Keymap, name.c_str()); index != XKB_MOD_INVALID)
                mask |= 1u << index;
        zwp_virtual_keyboard_v1_modifiers(FKeyboard, down ? mask : 0, 0, 0, 0);
    }

    void Flush() override { wl_display_flush(FDisplay); }
    bool Sync() override { return wl_display_roundtrip(FDisplay) >= 0; }

private:
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<TWaylandDevices*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->FSeat)
            self->FSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
            self->FKeyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
            self->FPointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }

    wl_display* FDisplay;
    int FWidth, FHeight;
    wl_seat* FSeat = nullptr;
    zwp_virtual_keyboard_manager_v1* FKeyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* FPointers = nullptr;
    zwp_virtual_keyboard_v1* FKeyboard = nullptr;
    zwlr_virtual_pointer_v1* FPointer = nullptr;
};

// On an X server: XTEST's keyboard and pointer, with the server's own keyboard map; modifiers
// are the keys that carry them, held.
class TXDevices : public TDevices {
public:
    explicit TXDevices(xcb_connection_t* connection) : FConnection(connection) {}

    std::string Start() override
    {
        if (!xcb_get_extension_data(FConnection, &xcb_test_id)->present)
            return "the X server has no XTEST extension";
        if (!xkb_x11_setup_xkb_extension(FConnection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return "the X server has no XKB extension";
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const int32_t keyboard = xkb_x11_get_core_keyboard_device_id(FConnection);
        Keymap = context && keyboard >= 0 ? xkb_x11_keymap_new_from_device(context, FConnection, keyboard, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                          : nullptr;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        return Keymap ? "" : "the X server's keyboard map cannot be read";
    }

    void Move(unsigned x, unsigned y) override
    {
        xcb_test_fake_input(FConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, int16_t(x), int16_t(y), 0);
    }

    void Button(bool down) override { Fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1); }
    void Key(xkb_keycode_t code, bool down, uint32_t) override { Fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, uint8_t(code)); }

    void Hold(const std::vector<std::string>& modifiers, bool down) override
    {
        static const std::map<std::string, xkb_keysym_t> keys{
            {"Shift", XKB_KEY_Shift_L}, {"Control", XKB_KEY_Control_L}, {"Mod1", XKB_KEY_Alt_L}, {"Mod4", XKB_KEY_Super_L}};
        for (const std::string& name : modifiers)
            if (const auto key = keys.find(name); key != keys.end())
                if (const xkb_keycode_t code = CodeOf(key->second))
                    Key(code, down, 0);
    }

    void Flush() override { Sync(); }

    bool Sync() override
    {
        free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
        return !xcb_connection_has_error(FConnection);
    }

private:
    void Fake(uint8_t type, uint8_t detail)
    {
        xcb_test_fake_input(FConnection, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }

    xkb_keycode_t CodeOf(xkb_keysym_t sym) const
    {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(Keymap); code <= xkb_keymap_max_keycode(Keymap); ++code) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(Keymap, code, 0, 0, &syms) == 1 && syms[0] == sym)
                return code;
        }
        return 0;
    }

    xcb_connection_t* FConnection;
    xcb_window_t FRoot = XCB_NONE;
};

// Where each key symbol is on the keyboard's map: its key and whether Shift is needed.
struct TPlace {
    xkb_keycode_t Code = 0;
    bool Shift = false;
};

// The commands, on devices of either kind.
class TDriver {
public:
    explicit TDriver(TDevices& devices) : FDevices(devices)
    {
        xkb_keymap* keymap = devices.Keymap;
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code)
            for (xkb_level_index_t level = 0; level < 2; ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms) == 1 && !FPlaces.count(syms[0]))
                    FPlaces[syms[0]] = {code, level == 1};
            }
    }

    // What went wrong, "late MS", or "".
    std::string Run(const std::string& line)
    {
        FLast = 0;
        FLate = 0;
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "move") {
            unsigned x = 0, y = 0;
            if (!(words >> x >> y))
                return "move X Y";
            FDevices.Move(x, y);
        } else if (command == "click") {
            FDevices.Button(true);
            FDevices.Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            FDevices.Button(false);
        } else if (command == "press" || command == "release") {
            FDevices.Button(command == "press");
        } else if (command == "type") {
            int delay = 0;
            if (!(words >> delay))
                return "type DELAY TEXT";
            std::string text;
            std::getline(words >> std::ws, text);
            for (const char c : text) {
                const auto place = FPlaces.find(xkb_utf32_to_keysym(uint32_t(static_cast<unsigned char>(c))));
                if (place == FPlaces.end())
                    return std::string("no key types '") + c + "'";
                Key(place->second, {}, delay);
            }
        } else if (command == "key") {
            std::string combination;
            words >> combination;
            std::vector<std::string> names;
            std::stringstream parts(combination);
            for (std::string part; std::getline(parts, part, '+');)
                names.push_back(part);
            std::vector<std::string> mods;
            for (size_t i = 0; i + 1 < names.size(); ++i) {
                const std::string& m = names[i];
                mods.push_back(m == "ctrl" ? "Control" : m == "alt" ? "Mod1" : m == "shift" ? "Shift" : m == "super" ? "Mod4" : m);
            }
            const xkb_keysym_t sym = names.empty() ? XKB_KEY_NoSymbol : xkb_keysym_from_name(names.back().c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
            const auto place = FPlaces.find(sym);
            if (place == FPlaces.end())
                return "no key " + combination;
            Key(place->second, mods, 12);
        } else if (command == "stamp") {
            std::string how;
            words >> how;
            if (how != "clock" && how != "zero")
                return "stamp clock|zero";
            FZeroStamps = how == "zero";
        } else if (command == "sleep") {
            int ms = 0;
            words >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else {
            return "unknown command: " + command;
        }
        if (!FDevices.Sync())
            return "the session's connection is gone";
        return command == "type" && FLate > 5 ? "late " + std::to_string(FLate) : "";
    }

private:
    // One key, with `mods` held around it: pressed, let go halfway through `delay`.
    void Key(const TPlace& place, std::vector<std::string> mods, int delay)
    {
        const auto pause = std::chrono::microseconds(delay * 500);
        if (place.Shift)
            mods.push_back("Shift");
        if (!mods.empty()) {
            FDevices.Hold(mods, true);
            FDevices.Flush();
        }
        FDevices.Key(place.Code, true, Stamp(delay));
        FDevices.Flush();
        std::this_thread::sleep_for(pause);
        FDevices.Key(place.Code, false, Stamp(delay));
        if (!mods.empty())
            FDevices.Hold(mods, false);
        FDevices.Flush();
        std::this_thread::sleep_for(pause);
    }

    // Now, noting how much later than half `delay` after the stroke before it comes.
    uint32_t Stamp(int delay)
    {
        const uint32_t now = Now();
        if (FLast != 0 && now - FLast > uint32_t(delay / 2))
            FLate = std::max(FLate, int(now - FLast) - delay / 2);
        FLast = now;
        return FZeroStamps ? 0 : now;
    }

    TDevices& FDevices;
    bool FZeroStamps = false;
    std::map<xkb_keysym_t, TPlace> FPlaces;
    uint32_t FLast = 0;
    int FLate = 0;
};

} // namespace

int main(int argc, char** argv)
{
    bool x11 = false;
    int width = 1600, height = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--x11") == 0)
            x11 = true;
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2)
            ++i;
        else {
            std::fprintf(stderr, "usage: desktop-input [--x11] [--size WIDTHxHEIGHT (Wayland's output)]\n");
            return 2;
        }
    }
    std::unique_ptr<TDevices> devices;
    if (x11) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "desktop-input: no X server (DISPLAY)\n");
            return 1;
        }
        devices = std::make_unique<TXDevices>(connection);
    } else {
        wl_display* display = wl_display_connect(nullptr);
        if (!display) {
            std::fprintf(stderr, "desktop-input: no Wayland compositor (WAYLAND_DISPLAY)\n");
            return 1;
        }
        devices = std::make_unique<TWaylandDevices>(display, width, height);
    }
    if (const std::string problem = devices->Start(); !problem.empty()) {
        std::fprintf(stderr, "desktop-input: %s\n", problem.c_str());
        return 1;
    }
    TDriver driver(*devices);
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        const std::string problem = driver.Run(line);
        std::cout << (problem.empty() ? std::string("ok") : problem.rfind("late ", 0) == 0 ? "ok " + problem : "error: " + problem) << std::endl;
    }
    return 0;
}
