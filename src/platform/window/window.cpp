// SDL2 behind the window layer: video start-up, the window with its renderer
// and streaming texture, event filtering, and message boxes.
#include "platform/window/window.h"

#include <SDL.h>

#include <strings.h>
#include <cstdio>
#include <cstring>

namespace {

MessageBoxHook boxHook = nullptr;

// SDL's own signal handlers would turn SIGINT/SIGTERM into a close; the shell
// handles signals itself so they end with their own exit codes.
void prepareSdl() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

bool headlessDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr &&
         (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
}

Uint32 boxFlags(BoxKind kind) {
  switch (kind) {
    case BoxKind::kWarning:
      return SDL_MESSAGEBOX_WARNING;
    case BoxKind::kQuestion:
    case BoxKind::kInformation:
      break;
  }
  return SDL_MESSAGEBOX_INFORMATION;
}

// Shows the box on screen; false when it cannot be shown.
bool showOnScreen(BoxKind kind, BoxButtons buttons, const char* caption, const char* text,
                  BoxAnswer* answer) {
  if (headlessDriver()) return false;
  const SDL_MessageBoxButtonData ok[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
       static_cast<int>(BoxAnswer::kOk), "OK"}};
  const SDL_MessageBoxButtonData yesNoCancel[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, static_cast<int>(BoxAnswer::kYes), "Yes"},
      {0, static_cast<int>(BoxAnswer::kNo), "No"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, static_cast<int>(BoxAnswer::kCancel), "Cancel"}};
  SDL_MessageBoxData data{};
  data.flags = boxFlags(kind) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.title = caption;
  data.message = text;
  if (buttons == BoxButtons::kOk) {
    data.numbuttons = 1;
    data.buttons = ok;
  } else {
    data.numbuttons = 3;
    data.buttons = yesNoCancel;
  }
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) return false;
  // Closing the box without a button counts as its Escape button.
  if (pressed < 0)
    pressed = static_cast<int>(buttons == BoxButtons::kOk ? BoxAnswer::kOk : BoxAnswer::kCancel);
  *answer = static_cast<BoxAnswer>(pressed);
  return true;
}

const char* answerName(BoxAnswer answer) {
  switch (answer) {
    case BoxAnswer::kYes:
      return "Yes";
    case BoxAnswer::kNo:
      return "No";
    case BoxAnswer::kCancel:
      return "Cancel";
    case BoxAnswer::kOk:
      break;
  }
  return "OK";
}

}  // namespace

bool showMessageBoxOnScreen(BoxKind kind, BoxButtons buttons, const char* caption, const char* text,
                            BoxAnswer* answer) {
  if (boxHook != nullptr) {
    *answer = boxHook(buttons, caption, text);
    return true;
  }
  return showOnScreen(kind, buttons, caption, text, answer);
}

BoxAnswer showMessageBox(BoxKind kind, BoxButtons buttons, const char* caption, const char* text,
                         BoxAnswer fallback) {
  BoxAnswer answer = fallback;
  if (showMessageBoxOnScreen(kind, buttons, caption, text, &answer)) return answer;
  if (buttons == BoxButtons::kOk)
    std::fprintf(stderr, "%s: %s\n", caption, text);
  else
    std::fprintf(stderr, "%s: %s [no box can be shown: answering %s]\n", caption, text,
                 answerName(fallback));
  return fallback;
}

void setMessageBoxHook(MessageBoxHook hook) {
  boxHook = hook;
}

bool displayAvailable(std::string* error) {
  prepareSdl();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = SDL_GetError();
    return false;
  }
  // SDL falls back to a driver without a screen when no display server
  // answers; such a driver counts only when it was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  bool available = !headlessDriver() || (requested != nullptr && driver != nullptr &&
                                         strcasecmp(requested, driver) == 0);
  if (!available) *error = "no display server answered";
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return available;
}

// ---- the window -----------------------------------------------------------------

struct Window::Impl {
  bool videoStarted = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int textureWidth = 0;
  int textureHeight = 0;

  ~Impl() {
    if (texture != nullptr) SDL_DestroyTexture(texture);
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_DestroyWindow(window);
    // Leaving full screen and showing the cursor again restore the desktop.
    SDL_ShowCursor(SDL_ENABLE);
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::open(const WindowConfig& config, std::string* error) {
  auto fail = [&](const char* what) -> std::unique_ptr<Window> {
    *error = std::string(what) + ": " + SDL_GetError();
    return nullptr;
  };
  prepareSdl();
  auto impl = std::make_unique<Impl>();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no display");
  impl->videoStarted = true;
  SDL_DisableScreenSaver();
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

  Uint32 flags = SDL_WINDOW_SHOWN;
  SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                 config.width, config.height};
  if (config.fullscreen) {
    // Full screen is a window manager's doing; without one the window would
    // keep its own size while the renderer draws for the whole screen. A
    // borderless window covering the screen fills it either way.
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    if (SDL_GetDisplayBounds(0, &place) != 0) return fail("cannot find the screen's size");
  }
  impl->window = SDL_CreateWindow(config.title, place.x, place.y, place.w, place.h, flags);
  if (impl->window == nullptr) return fail("cannot create the window");
  if (config.fullscreen) SDL_ShowCursor(SDL_DISABLE);

  Uint32 rendererFlags = config.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  impl->renderer = SDL_CreateRenderer(impl->window, -1, rendererFlags | SDL_RENDERER_ACCELERATED);
  if (impl->renderer == nullptr)
    impl->renderer = SDL_CreateRenderer(impl->window, -1, rendererFlags | SDL_RENDERER_SOFTWARE);
  if (impl->renderer == nullptr) return fail("cannot create a renderer for the window");
  // Scales the frame to the output with its aspect kept; the rest stays black.
  SDL_RenderSetLogicalSize(impl->renderer, config.width, config.height);
  SDL_RaiseWindow(impl->window);
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

PolledEvent Window::pollEvent() {
  PolledEvent result;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) {
      result.event = WindowEvent::kClose;
      return result;
    }
    if (event.type != SDL_KEYDOWN) continue;
    const SDL_Keysym& key = event.key.keysym;
    const int step = (key.mod & KMOD_SHIFT) != 0 ? 10000 : 1000;
    switch (key.sym) {
      case SDLK_ESCAPE: {
        if (event.key.repeat != 0) break;
        SDL_Event close{};
        close.type = SDL_QUIT;
        SDL_PushEvent(&close);
        return result;
      }
      case SDLK_SPACE:
        if (event.key.repeat != 0) break;
        result.event = WindowEvent::kTogglePause;
        return result;
      case SDLK_TAB:
        if (event.key.repeat != 0) break;
        result.event = WindowEvent::kToggleOverlay;
        return result;
      case SDLK_LEFT:
      case SDLK_RIGHT:
        result.event = WindowEvent::kSeek;
        result.seekMs = key.sym == SDLK_LEFT ? -step : step;
        return result;
      default:
        break;
    }
  }
  return result;
}

void Window::presentFrame(const FrameView& frame) {
  Impl& impl = *impl_;
  if (impl.texture == nullptr || impl.textureWidth != frame.width ||
      impl.textureHeight != frame.height) {
    if (impl.texture != nullptr) SDL_DestroyTexture(impl.texture);
    // ARGB8888 is a 32-bit 0xXXRRGGBB: bytes B, G, R, X in memory, as frames are.
    impl.texture = SDL_CreateTexture(impl.renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
    impl.textureWidth = frame.width;
    impl.textureHeight = frame.height;
    if (impl.texture == nullptr) return;
  }
  SDL_UpdateTexture(impl.texture, nullptr, frame.pixels,
                    frame.pitch * static_cast<int>(sizeof(uint32_t)));
  SDL_SetRenderDrawColor(impl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(impl.renderer);
  SDL_RenderCopy(impl.renderer, impl.texture, nullptr, nullptr);
  SDL_RenderPresent(impl.renderer);
}

std::string Window::description() const {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(impl_->renderer, &info);
  const char* driver = SDL_GetCurrentVideoDriver();
  std::string text = std::string("video driver ") + (driver != nullptr ? driver : "?") +
                     ", renderer " + (info.name != nullptr ? info.name : "?");
  if ((info.flags & SDL_RENDERER_PRESENTVSYNC) != 0) text += " with vsync";
  return text;
}
