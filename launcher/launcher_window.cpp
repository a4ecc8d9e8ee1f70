// The launcher's own window, OpenGL context and Dear ImGui context, its modal
// page loop, and the teardown that hands the choices back.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_artwork.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_view.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/switches.h"
#include "platform/x11_errors.h"

namespace {

// Test seams shared by every launcher_run call in the process until they are set again; null means
// normal behavior.
LauncherFrameHook g_frame_hook = nullptr;
LauncherPicker g_picker = nullptr;
void* g_picker_context = nullptr;

// The context given to the system picker is the launcher window, cast back here.
bool system_picker(void* window, char* in_out_path, size_t capacity) {
  return pick_rom_file(static_cast<SDL_Window*>(window), in_out_path, capacity);
}

struct Display {
  int w = 1920, h = 1080, hz = 60;
};

// Falls back to 1920x1080 at 60 Hz when the primary display reports no mode; a 59.94 Hz rate
// rounds to 60.
Display read_display() {
  Display d;
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetPrimaryDisplay());
  if (mode && mode->w > 0 && mode->h > 0) {
    d.w = mode->w;
    d.h = mode->h;
    d.hz = mode->refresh_rate > 0 ? int(std::lround(mode->refresh_rate)) : 60;
  }
  return d;
}

// Returns the first readable path in list order, or null when none is readable.
const char* first_existing(const char* const* paths, int count) {
  for (int i = 0; i < count; i++)
    if (paths[i] && platform_is_readable_file(paths[i])) return paths[i];
  return nullptr;
}

void load_fonts(LauncherView* view) {
  // The title's fonts first; a system font with accented letters next, so the
  // Spanish texts read well without them; else ImGui's built-in font.
  static const char* const kBold[] = {"assets/fonts/LatoLatin-Bold.ttf", "../assets/fonts/LatoLatin-Bold.ttf",
                                      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};
  static const char* const kRegular[] = {"assets/fonts/LatoLatin-Regular.ttf",
                                         "../assets/fonts/LatoLatin-Regular.ttf",
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  ImGuiIO& io = ImGui::GetIO();
  const char* regular = first_existing(kRegular, 3);
  const char* bold = first_existing(kBold, 3);
  // Font sizes grow with view->scale: at scale 1.5 the body is 28.5 pixels and the heavy font 42.
  ImFont* body = regular ? io.Fonts->AddFontFromFileTTF(regular, 19 * view->scale) : nullptr;
  if (!body) body = io.Fonts->AddFontDefault();
  ImFont* heavy = bold ? io.Fonts->AddFontFromFileTTF(bold, 28 * view->scale) : nullptr;
  // Without a bold font, the title, headings and buttons use the body font.
  if (!heavy) heavy = body;
  io.FontDefault = body;
  view->font_body = body;
  view->font_title = view->font_heading = view->font_button = heavy;
}

void toggle_fullscreen(SDL_Window* window, bool* fullscreen, int restore_w, int restore_h) {
  *fullscreen = !*fullscreen;
  // Leaving fullscreen restores the last windowed size and recentres the window, which would
  // otherwise keep the display's size.
  SDL_SetWindowFullscreen(window, *fullscreen);
  if (!*fullscreen) {
    SDL_SetWindowSize(window, restore_w, restore_h);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
}

// Every clickable item of the frame with its place on the screen, written
// whole and then renamed so a reader never sees half a frame.
void write_layout(const char* path, SDL_Window* window, const LauncherView& view) {
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(window, &wx, &wy);
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f) return;
  for (int i = 0; i < view.item_count; i++) {
    const LauncherItem& it = view.items[i];
    // Item positions are window-relative, so adding the window position gives screen coordinates;
    // every value is truncated to whole pixels.
    fprintf(f, "%d %d %d %d %s\n", int(wx + it.x), int(wy + it.y), int(it.w), int(it.h), it.label);
  }
  // Only a fully written file replaces the old one; a failed close leaves the .tmp file behind and
  // the old file in place.
  if (fclose(f) == 0) rename(tmp.c_str(), path);
}

bool event_is_ours(const SDL_Event& e, SDL_WindowID id) {
  SDL_Window* w = SDL_GetWindowFromEvent(&e);
  // Events that name no window are handled as the launcher's own.
  return !w || SDL_GetWindowID(w) == id;
}

}  // namespace

void launcher_set_frame_hook(LauncherFrameHook hook) { g_frame_hook = hook; }

void launcher_set_picker(LauncherPicker pick, void* context) {
  g_picker = pick;
  g_picker_context = context;
}

bool pick_rom_file(SDL_Window* window, char* in_out_path, size_t capacity) {
  // The dialog is shown with the window out of fullscreen, and fullscreen is put back afterwards;
  // each switch waits 50 ms.
  bool was_fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
  if (was_fullscreen) {
    SDL_SetWindowFullscreen(window, false);
    SDL_Delay(50);
  }
  static const FileDialogFilter kFilter = {"ROMs de Super Nintendo (*.sfc;*.smc)", "sfc;smc"};
  OpenFileDialog dialog{"Selecciona la ROM de Super Nintendo (.sfc, .smc)", &kFilter, 1, nullptr};
  char chosen[1024];
  DialogOutcome outcome = platform_open_file_dialog(dialog, chosen, sizeof chosen);
  if (outcome == DialogOutcome::unavailable) fprintf(stderr, "[Launcher] no file dialog: %s\n", chosen);
  if (was_fullscreen) {
    SDL_SetWindowFullscreen(window, true);
    SDL_Delay(50);
  }
  // A cancel, an empty path or a path too long for capacity with its terminator leaves in_out_path
  // untouched.
  if (outcome != DialogOutcome::chosen || !chosen[0] || strlen(chosen) + 1 > capacity) return false;
  memcpy(in_out_path, chosen, strlen(chosen) + 1);
  return true;
}

int launcher_run(const char* caption, ConfigSettings* settings, const LauncherConfig* config,
                 const char* start_directory, const char* initial_rom, char* rom_out, size_t rom_out_capacity) {
  (void)start_directory;
  // Title order: the caption argument, then the config's caption, then a fixed name; empty strings
  // count as absent.
  const char* title = caption && *caption                                    ? caption
                      : config && config->caption && *config->caption ? config->caption
                                                                             : "Super Nintendo - Modern Launcher";
  const char* config_path = config && config->config_path && *config->config_path ? config->config_path : "config.ini";
  // ingame means the launcher was opened over a running game, which changes what closing the
  // window returns.
  bool ingame = config && config->ingame;

  bool started_video = false;
  // Video is started only if it is not running yet, and started_video makes sure that only this
  // call shuts it down again.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
      fprintf(stderr, "[Launcher] no video: %s\n", SDL_GetError());
      return kLauncherNoWindow;
    }
    started_video = true;
  }
  platform_tolerate_vanished_windows();
  // The game's current GL window and context are saved so they can be made current again on every
  // exit path.
  SDL_Window* game_gl_window = SDL_GL_GetCurrentWindow();
  SDL_GLContext game_gl_context = SDL_GL_GetCurrentContext();

  Display display = read_display();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_WindowFlags gl_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  bool fullscreen = true;
  // Tries fullscreen at the display size first, then a 1280x720 window.
  SDL_Window* window = SDL_CreateWindow(title, display.w, display.h, gl_flags | SDL_WINDOW_FULLSCREEN);
  if (!window) {
    fullscreen = false;
    window = SDL_CreateWindow(title, 1280, 720, gl_flags);
  }
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!gl) {
    fprintf(stderr, "[Launcher] cannot open the launcher window: %s\n", SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    // A failure unwinds in reverse: the window, then the game's context, then the video subsystem
    // if this call started it.
    if (game_gl_context) SDL_GL_MakeCurrent(game_gl_window, game_gl_context);
    if (started_video) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    return kLauncherNoWindow;
  }
  SDL_GL_MakeCurrent(window, gl);
  SDL_GL_SetSwapInterval(1);
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  SDL_WindowID window_id = SDL_GetWindowID(window);
  // The windowed size to return to when leaving fullscreen, updated by resize events.
  int restore_w = 1280, restore_h = 720;
  SDL_Cursor* hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_POINTER);
  SDL_Cursor* arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_DEFAULT);

  IMGUI_CHECKVERSION();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // No imgui.ini is read or written, and the loop, not ImGui, sets the mouse cursor.
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NoMouseCursorChange;
  ImGui::StyleColorsDark();
  ImGui_ImplSDL3_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 330");

  LauncherView view{};
  view.caption = title;
  view.config = config;
  // The UI scale follows display height: 2160 gives 2.0, and 720 gives 0.667, which is raised to
  // 0.8; 2.5 is the ceiling.
  float scale = display.h / 1080.0f;
  view.scale = scale < 0.8f ? 0.8f : scale > 2.5f ? 2.5f : scale;
  ImGui::GetStyle().ScaleAllSizes(view.scale);
  ImGui::GetStyle().FrameRounding = 6 * view.scale;
  load_fonts(&view);
  LauncherArtwork art = launcher_load_artwork(config ? config->artwork_path : nullptr);
  view.artwork_texture = art.texture;
  view.artwork_w = art.w;
  view.artwork_h = art.h;
  int pads = 0;
  if (SDL_JoystickID* ids = SDL_GetGamepads(&pads)) {
    if (pads > 0)
      if (const char* name = SDL_GetGamepadNameForID(ids[0])) snprintf(view.pad_name, sizeof view.pad_name, "%s", name);
    SDL_free(ids);
  }

  LauncherPage page;
  ConfigSettings defaults;
  config_defaults(&defaults);
  // Without a settings record, config_defaults supplies the starting values.
  launcher_page_init(&page, settings ? *settings : defaults, config_path);
  launcher_initial_rom(&page, initial_rom, config);
  LauncherModsPage mods;
  // The Mods page exists only when a provider is given; otherwise view.mods stays null, which
  // launcher_mods_after_frame and launcher_mods_commit treat as no mods.
  if (config && config->mod_provider) {
    launcher_mods_init(&mods, config->mod_provider);
    view.mods = &mods;
  }
  const char* layout_path = process_switches().launcher_layout;
  // A test picker replaces the system one, whose context is the window.
  LauncherPicker pick = g_picker ? g_picker : system_picker;
  void* pick_context = g_picker ? g_picker_context : window;
  // Closing the window over a running game goes back to it unchanged.
  const int close_result = ingame ? kLauncherNoWindow : kLauncherQuit;

  int frame = 0;
  while (page.running) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL3_ProcessEvent(&e);
      // A quit request ends the launcher whatever window it names.
      if (e.type == SDL_EVENT_QUIT) {
        page.result = kLauncherQuit;
        page.running = false;
      }
      if (!event_is_ours(e, window_id)) continue;
      if (e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
        page.result = close_result;
        page.running = false;
      } else if (e.type == SDL_EVENT_WINDOW_RESIZED && !fullscreen) {
        restore_w = e.window.data1;
        restore_h = e.window.data2;
      } else if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) {
        bool alt = e.key.mod & SDL_KMOD_ALT;
        // F11 or Alt+Enter toggles fullscreen; plain Enter is checked only after this, so
        // Alt+Enter never plays.
        if (e.key.key == SDLK_F11 || (alt && e.key.key == SDLK_RETURN)) {
          toggle_fullscreen(window, &fullscreen, restore_w, restore_h);
        } else if (e.key.key == SDLK_RETURN || e.key.key == SDLK_KP_ENTER) {
          // Play is handled after the events, on the same path the main button takes.
          view.want_play = true;
        } else if (e.key.key == SDLK_ESCAPE) {
          page.result = close_result;
          page.running = false;
        }
      }
    }
    // Leaves before drawing, so no frame is shown after a close.
    if (!page.running) break;
    if (view.want_play) {
      view.want_play = false;
      // May open the picker, and leaves the page running when no readable ROM results.
      launcher_play(&page, pick, pick_context);
      // The mod plan is committed before the page closes: one that cannot be
      // played keeps the page open on the Mods tab with its problems shown.
      if (!page.running && page.result == kLauncherPlay && !launcher_mods_commit(&view, page.rom)) page.running = true;
      if (!page.running) break;
    }
    if (view.want_pick) {
      view.want_pick = false;
      char chosen[kLauncherRomPathMax + 1];
      snprintf(chosen, sizeof chosen, "%s", page.rom);
      // Browsing keeps the old ROM when the picker returns nothing.
      if (pick(pick_context, chosen, sizeof chosen)) snprintf(page.rom, sizeof page.rom, "%s", chosen);
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    launcher_draw_page(&page, &view);
    // The cursor is a hand over any hovered or active item and an arrow elsewhere.
    bool clickable = ImGui::IsAnyItemHovered() || ImGui::IsAnyItemActive();
    SDL_SetCursor(clickable ? hand : arrow);
    ImGui::Render();
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    glViewport(0, 0, pw, ph);
    glClearColor(0.047f, 0.071f, 0.122f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    // The layout is written after the swap, from the items this frame recorded.
    if (layout_path && *layout_path) write_layout(layout_path, window, view);
    // Mods dialogs get only the test picker, which is normally null, so they use the system file
    // dialog rather than the ROM picker.
    launcher_mods_after_frame(&view, g_picker, g_picker_context);
    // The hook sees the finished frame and its number, counted from 0.
    if (g_frame_hook) g_frame_hook(window, view, page, frame);
    frame++;
  }

  // Artwork and the ImGui OpenGL backend are released while the launcher's GL context is still
  // current, before that context and the window are destroyed.
  launcher_free_artwork(&art);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext(imgui);
  SDL_GL_DestroyContext(gl);
  SDL_DestroyWindow(window);
  // The cursors are destroyed only after the default cursor has been set back.
  SDL_SetCursor(SDL_GetDefaultCursor());
  SDL_DestroyCursor(hand);
  SDL_DestroyCursor(arrow);
  if (game_gl_context) SDL_GL_MakeCurrent(game_gl_window, game_gl_context);
  if (started_video) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);

  if (page.result == kLauncherNoWindow) return kLauncherNoWindow;  // resumed over the game: nothing applied
  // The choices are written out and handed back only after teardown.
  launcher_close(page, config_path, settings, rom_out, rom_out_capacity);
  return page.result;
}
