// wl-input: a keyboard and a pointer of a test's own on a Wayland compositor that offers the
// virtual keyboard and virtual pointer protocols (sway, and any wlroots compositor). One
// long-lived device of each kind, driven by lines on standard input; each line is answered
// "ok" (or "error: ...") once the compositor has taken it:
//
//   move X Y              the pointer to X, Y of the output (its size given with --size WxH)
//   click                 the left button, pressed and let go
//   type DELAY TEXT       TEXT (printable ASCII, the rest of the line) key by key, DELAY ms from
//                         one key press to the next, each key let go halfway; answered
//                         "ok late MS" when this program was held up and two of its strokes came
//                         more than 5 ms further apart than that (no scanner's burst, then)
//   key NAME[+NAME...]    one key with modifiers held, as xdotool names them: ctrl+space, Return
//   sleep MS
//
// Every key carries the time it was sent on this program's own monotonic clock: the compositor
// passes it on to the client, so a burst's times are what this program made them.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

wl_seat* gSeat = nullptr;
zwp_virtual_keyboard_manager_v1* gKeyboards = nullptr;
zwlr_virtual_pointer_manager_v1* gPointers = nullptr;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !gSeat)
        gSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        gKeyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        gPointers = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}

void GlobalRemoved(void*, wl_registry*, uint32_t) {}

uint32_t Now()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Where each key symbol is on the keyboard's map: its key and whether Shift is needed.
struct TPlace {
    xkb_keycode_t Code = 0;
    bool Shift = false;
};

class TDevices {
public:
    TDevices(wl_display* display, int width, int height) : FDisplay(display), FWidth(width), FHeight(height) {}

    std::string Start()
    {
        if (!gSeat || !gKeyboards || !gPointers)
            return "the compositor offers no seat, or no virtual keyboard or pointer";
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
        FKeymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (!FKeymap)
            return "the us keyboard map cannot be made (xkb-data)";
        char* text = xkb_keymap_get_as_string(FKeymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        const size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        if (fd < 0 || write(fd, text, size) != ssize_t(size))
            return std::string("the keyboard map cannot be handed over: ") + std::strerror(errno);
        std::free(text);
        for (xkb_keycode_t code = xkb_keymap_min_keycode(FKeymap); code <= xkb_keymap_max_keycode(FKeymap); ++code)
            for (xkb_level_index_t level = 0; level < 2; ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(FKeymap, code, 0, level, &syms) == 1 && !FPlaces.count(syms[0]))
                    FPlaces[syms[0]] = {code, level == 1};
            }
        FKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(gKeyboards, gSeat);
        zwp_virtual_keyboard_v1_keymap(FKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
        close(fd);
        FPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(gPointers, gSeat);
        return wl_display_roundtrip(FDisplay) < 0 ? "the compositor refused the devices" : "";
    }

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
            zwlr_virtual_pointer_v1_motion_absolute(FPointer, Now(), x, y, unsigned(FWidth), unsigned(FHeight));
            zwlr_virtual_pointer_v1_frame(FPointer);
        } else if (command == "click") {
            constexpr uint32_t kLeft = 0x110;            // BTN_LEFT
            zwlr_virtual_pointer_v1_button(FPointer, Now(), kLeft, WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(FPointer);
            Flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            zwlr_virtual_pointer_v1_button(FPointer, Now(), kLeft, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(FPointer);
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
                Key(place->second.Code, place->second.Shift ? Mask("Shift") : 0, delay);
            }
        } else if (command == "key") {
            std::string combination;
            words >> combination;
            uint32_t mods = 0;
            std::stringstream parts(combination);
            std::vector<std::string> names;
            for (std::string part; std::getline(parts, part, '+');)
                names.push_back(part);
            for (size_t i = 0; i + 1 < names.size(); ++i) {
                const std::string& m = names[i];
                mods |= Mask(m == "ctrl" ? "Control" : m == "alt" ? "Mod1" : m == "shift" ? "Shift" : m == "super" ? "Mod4" : m.c_str());
            }
            const xkb_keysym_t sym = names.empty() ? XKB_KEY_NoSymbol : xkb_keysym_from_name(names.back().c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
            const auto place = FPlaces.find(sym);
            if (place == FPlaces.end())
                return "no key " + combination;
            Key(place->second.Code, mods | (place->second.Shift ? Mask("Shift") : 0), 12);
        } else if (command == "sleep") {
            int ms = 0;
            words >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        } else {
            return "unknown command: " + command;
        }
        if (wl_display_roundtrip(FDisplay) < 0)
            return "the compositor's connection is gone";
        return command == "type" && FLate > 5 ? "late " + std::to_string(FLate) : "";
    }

private:
    uint32_t Mask(const char* modifier) const
    {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(FKeymap, modifier);
        return index == XKB_MOD_INVALID ? 0 : 1u << index;
    }

    void Flush() { wl_display_flush(FDisplay); }

    // One key, with `mods` held around it: pressed, let go halfway through `delay`.
    void Key(xkb_keycode_t code, uint32_t mods, int delay)
    {
        const auto pause = std::chrono::microseconds(delay * 500);
        if (mods) {
            zwp_virtual_keyboard_v1_modifiers(FKeyboard, mods, 0, 0, 0);
            Flush();
        }
        zwp_virtual_keyboard_v1_key(FKeyboard, Stamp(delay), code - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
        Flush();
        std::this_thread::sleep_for(pause);
        zwp_virtual_keyboard_v1_key(FKeyboard, Stamp(delay), code - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
        if (mods)
            zwp_virtual_keyboard_v1_modifiers(FKeyboard, 0, 0, 0, 0);
        Flush();
        std::this_thread::sleep_for(pause);
    }

    // Now, noting how much later than half `delay` after the stroke before it comes.
    uint32_t Stamp(int delay)
    {
        const uint32_t now = Now();
        if (FLast != 0 && now - FLast > uint32_t(delay / 2))
            FLate = std::max(FLate, int(now - FLast) - delay / 2);
        FLast = now;
        return now;
    }

    wl_display* FDisplay;
    int FWidth, FHeight;
    uint32_t FLast = 0;
    int FLate = 0;
    xkb_keymap* FKeymap = nullptr;
    std::map<xkb_keysym_t, TPlace> FPlaces;
    zwp_virtual_keyboard_v1* FKeyboard = nullptr;
    zwlr_virtual_pointer_v1* FPointer = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    int width = 1600, height = 1000;
    if (argc == 3 && std::strcmp(argv[1], "--size") == 0 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "usage: wl-input [--size WIDTHxHEIGHT]\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wl-input: no Wayland compositor (WAYLAND_DISPLAY)\n");
        return 1;
    }
    static const wl_registry_listener listener{Global, GlobalRemoved};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, nullptr);
    wl_display_roundtrip(display);
    TDevices devices(display, width, height);
    if (const std::string problem = devices.Start(); !problem.empty()) {
        std::fprintf(stderr, "wl-input: %s\n", problem.c_str());
        return 1;
    }
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        const std::string problem = devices.Run(line);
        std::cout << (problem.empty() ? std::string("ok") : problem.rfind("late ", 0) == 0 ? "ok " + problem : "error: " + problem) << std::endl;
    }
    return 0;
}
