// The launcher page: artwork on the left; status, tabs and footer on the right.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_mods.h"
#include "launcher/launcher_codegen.h"
#include "launcher/launcher_view.h"

namespace {

// Shared colours: accent for the main button, green for success lines, amber for warnings, dim for
// hint text.
const ImVec4 kAccent(0.20f, 0.55f, 0.95f, 1.0f);
const ImVec4 kOk(0.45f, 0.85f, 0.45f, 1.0f);
const ImVec4 kWarn(1.0f, 0.75f, 0.30f, 1.0f);
const ImVec4 kDim(0.70f, 0.74f, 0.80f, 1.0f);

// Each labelled widget is recorded with its rectangle so launcher_find_item can locate it later in
// the frame.
void remember(LauncherView* view, const char* label) { launcher_remember(view, label); }

// The wrappers record the widget right after drawing it, since launcher_remember reads the last
// item's rectangle.
bool button(LauncherView* view, const char* label, ImVec2 size = ImVec2(0, 0)) {
  bool pressed = ImGui::Button(label, size);
  remember(view, label);
  return pressed;
}

bool radio(LauncherView* view, const char* label, int* value, int mine) {
  bool pressed = ImGui::RadioButton(label, value, mine);
  remember(view, label);
  return pressed;
}

// Set from view->scale at the start of each page draw; push_font multiplies every base size by it,
// e.g. 22 at scale 1.5 gives 33.
float g_scale = 1.0f;
void push_font(ImFont* font, float size) {
  // Fonts scale freely; null keeps the current (built-in) font at that size.
  ImGui::PushFont(font, size * g_scale);
}

struct Card {
  const char* title;
  const char* line1;
  const char* line2;
};
// The index matches page->preset and is what launcher_apply_preset receives; the texts only
// describe the presets.
const Card kCards[4] = {
    {"Recomendado / Moderna", "1920x1080 (16:9)", "144 Hz, FOV Panorámico, Suave"},
    {"Steam Deck", "1280x800 (16:10)", "60 Hz, FOV 16:10 Nativo"},
    {"Original 1994", "1280x960 (4:3)", "60 Hz, Píxel Nítido / Retro"},
    {"Personalizado", "Ajustable", "Configura en Picture o Play"},
};

void draw_cards(LauncherPage* page, LauncherView* view) {
  float avail = ImGui::GetContentRegionAvail().x;
  float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Two cards per row: with 600 available and spacing 8, each card is 296 wide.
  float w = (avail - spacing) / 2;
  // 3.6 line heights leave room for the three label lines plus padding.
  float h = ImGui::GetTextLineHeightWithSpacing() * 3.6f;
  for (int i = 0; i < 4; i++) {
    // Odd indices join the row of the card before them, giving a 2x2 grid.
    if (i % 2) ImGui::SameLine();
    // PushID keeps each card's button ID distinct whatever its label text.
    ImGui::PushID(i);
    bool selected = page->preset == i;
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? ImVec4(0.16f, 0.36f, 0.66f, 1) : ImVec4(0.12f, 0.16f, 0.24f, 1));
    char label[160];
    snprintf(label, sizeof label, "%s\n%s\n%s", kCards[i].title, kCards[i].line1, kCards[i].line2);
    if (ImGui::Button(label, ImVec2(w, h))) launcher_apply_preset(page, i);
    // Recorded under the title alone, not the three-line label, so lookups use the short name.
    remember(view, kCards[i].title);
    ImGui::PopStyleColor();
    ImGui::PopID();
  }
}

void tab_play(LauncherPage* page, LauncherView* view) {
  ImGui::TextUnformatted("Archivo ROM:");
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.72f);
  ImGui::InputText("##rom", page->rom, sizeof page->rom);
  remember(view, "##rom");
  ImGui::SameLine();
  if (button(view, "Examinar...")) view->want_pick = true;
  // Only the part of the path after the last '/' is shown.
  if (launcher_rom_exists(*page)) {
    const char* slash = strrchr(page->rom, '/');
    ImGui::TextColored(kOk, "ROM detectada y verificada: %s [OK]", slash ? slash + 1 : page->rom);
  } else {
    ImGui::TextColored(kWarn, "Aviso: Copia tu ROM (.sfc/.smc) en la carpeta del juego o pulsa Examinar.");
  }
  ImGui::Spacing();
  push_font(view->font_heading, 22);
  ImGui::TextUnformatted("Aspecto (Presets recomendados):");
  ImGui::PopFont();
  draw_cards(page, view);
  ImGui::Spacing();
  push_font(view->font_heading, 22);
  ImGui::TextUnformatted("Mejoras del Motor:");
  ImGui::PopFont();
  ImGui::TextUnformatted("Modo Panorámico (FOV Real):");
  // Maps the page's aspect codes to radio positions: 1 (16:9) is 0, 2 (16:10) is 1, 0 (4:3) is 2,
  // and 3 (stretched) is -1, so no radio shows as selected.
  int wide = page->aspect == 1 ? 0 : page->aspect == 2 ? 1 : page->aspect == 0 ? 2 : -1;
  // The radio only edits the local wide; the page itself changes through launcher_set_aspect with
  // the page's own code.
  if (radio(view, "16:9 (PC/TV)", &wide, 0)) launcher_set_aspect(page, 1);
  ImGui::SameLine();
  if (radio(view, "16:10 (Deck)", &wide, 1)) launcher_set_aspect(page, 2);
  ImGui::SameLine();
  if (radio(view, "4:3 Original", &wide, 2)) launcher_set_aspect(page, 0);
  ImGui::TextColored(kDim, "Extiende el campo de visión de la cámara a 16:9 o 16:10 nativo sin deformar sprites ni "
                           "estirar la imagen.");
}

void choice_row(LauncherView* view, const char* heading, const char* const* labels, int count, int* value,
                int first_value) {
  ImGui::TextUnformatted(heading);
  // Scoped by heading so rows sharing labels still get distinct widget IDs.
  ImGui::PushID(heading);
  for (int i = 0; i < count; i++) {
    if (i) ImGui::SameLine();
    // Radio i stands for first_value + i; the scale row passes 1, so "3x (1080p)" sets page->scale
    // to 3.
    radio(view, labels[i], value, first_value + i);
  }
  ImGui::PopID();
  ImGui::Spacing();
}

void tab_picture(LauncherPage* page, LauncherView* view) {
  push_font(view->font_heading, 22);
  ImGui::TextUnformatted("Ajustes de Pantalla (Display & Motion)");
  ImGui::PopFont();
  // The ## suffixes keep the two Off/On pairs distinct and are part of the recorded label, e.g.
  // "On##vsync".
  static const char* const kFullscreen[2] = {"Off##fullscreen", "On##fullscreen"};
  static const char* const kVSync[2] = {"Off##vsync", "On##vsync"};
  choice_row(view, "Fullscreen (Pantalla completa):", kFullscreen, 2, &page->fullscreen, 0);
  choice_row(view, "VSync (Sincronización vertical):", kVSync, 2, &page->vsync, 0);
  static const char* const kAspects[4] = {"4:3 Clásico", "16:9 Panorámico", "16:10 Steam Deck", "Estirado Completo"};
  // Edited through a copy so an aspect change runs launcher_set_aspect instead of writing
  // page->aspect directly.
  int aspect = page->aspect;
  choice_row(view, "Modo de Pantalla / Aspecto:", kAspects, 4, &aspect, 0);
  if (aspect != page->aspect) launcher_set_aspect(page, aspect);
  static const char* const kFilters[3] = {"Sharp (Nítido)", "Smooth (Suave)", "CRT Scanlines"};
  choice_row(view, "Filtro Gráfico:", kFilters, 3, &page->filter, 0);
  static const char* const kScales[5] = {"1x (256x224)", "2x (720p)", "3x (1080p)", "4x (1440p 2K)",
                                         "5x (2160p 4K)"};
  choice_row(view, "Internal Resolution / Scale:", kScales, 5, &page->scale, 1);
}

void tab_controls(LauncherView* view) {
  push_font(view->font_heading, 22);
  ImGui::TextUnformatted("Mapeo de Mandos y Teclado");
  ImGui::PopFont();
  if (view->pad_name[0])
    ImGui::TextColored(kOk, "Mando detectado: %s", view->pad_name);
  else
    ImGui::TextColored(kDim, "Teclado activo (Conecta cualquier mando Xbox, PlayStation o Switch por USB/Bluetooth).");
  const LauncherConfig* c = view->config;
  // Row count is clamped to 0..kLauncherKeyRowsMax, and is 0 without a config, so the loop never
  // reads past key_rows.
  int rows = c ? (c->key_row_count < 0 ? 0 : c->key_row_count > kLauncherKeyRowsMax ? kLauncherKeyRowsMax
                                                                                      : c->key_row_count)
               : 0;
  if (ImGui::BeginTable("KeymapTable", 3, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Acción en el Juego");
    ImGui::TableSetupColumn("Teclado");
    ImGui::TableSetupColumn("Gamepad (Xbox / PlayStation / Switch)");
    ImGui::TableHeadersRow();
    for (int i = 0; i < rows; i++) {
      const LauncherKeyRow& r = c->key_rows[i];
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // Null cells draw as empty text.
      ImGui::TextUnformatted(r.action ? r.action : "");
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(r.key ? r.key : "");
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(r.pad ? r.pad : "");
    }
    ImGui::EndTable();
  }
}

void tab_audio(LauncherPage* page, LauncherView* view) {
  ImGui::TextUnformatted("Volumen Maestro:");
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.8f);
  ImGui::SliderInt("##volume", &page->volume, 0, 100, "%d%%");
  remember(view, "##volume");
  ImGui::TextColored(kDim, "Mezcla y síntesis de audio x64 en tiempo real con latencia mínima.");
}

bool tab(LauncherView* view, const char* label, bool select = false) {
  // select forces this tab open on the frame it is passed.
  bool open = ImGui::BeginTabItem(label, nullptr, select ? ImGuiTabItemFlags_SetSelected : 0);
  remember(view, label);
  return open;
}

void draw_left(const LauncherView* view) {
  ImVec2 avail = ImGui::GetContentRegionAvail();
  // Four text lines are reserved under the image for the caption and the tagline.
  float text_h = ImGui::GetTextLineHeightWithSpacing() * 4;
  if (view->artwork_texture && view->artwork_w > 0 && view->artwork_h > 0) {
    float box_w = avail.x, box_h = avail.y - text_h;
    // Uniform fit into the box using the smaller of the two ratios: a 600x800 image in a 300x500
    // box gives min(0.5, 0.625) = 0.5, so it is drawn 300x400.
    float s = box_w / view->artwork_w < box_h / view->artwork_h ? box_w / view->artwork_w : box_h / view->artwork_h;
    ImVec2 size(view->artwork_w * s, view->artwork_h * s);
    // Centred horizontally by shifting the cursor by half the spare width.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_w - size.x) / 2);
    ImGui::Image(ImTextureRef(ImTextureID(view->artwork_texture)), size);
  } else {
    // Without artwork the same space is kept empty, so the caption stays at the bottom.
    ImGui::Dummy(ImVec2(avail.x, avail.y - text_h));
  }
  push_font(view->font_title, 40);
  ImGui::TextWrapped("%s", view->caption);
  ImGui::PopFont();
  ImGui::TextColored(kDim, "PC Native Recompilation | Auto / 60 / 144 / 240 / 360 Hz");
}

}  // namespace

// Copies the label into view->item_labels, cut to kLauncherItemLabelMax characters, so the record
// does not depend on the caller's buffer; records beyond kLauncherItemsMax are dropped.
void launcher_remember(LauncherView* view, const char* label) {
  if (view->item_count >= kLauncherItemsMax) return;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  char* text = view->item_labels[view->item_count];
  snprintf(text, kLauncherItemLabelMax + 1, "%s", label);
  view->items[view->item_count++] = {text, a.x, a.y, b.x - a.x, b.y - a.y};
}

// Returns the first record whose label matches exactly, or null; only items drawn since
// launcher_draw_page last reset the list are present.
const LauncherItem* launcher_find_item(const LauncherView& view, const char* label) {
  for (int i = 0; i < view.item_count; i++)
    if (strcmp(view.items[i].label, label) == 0) return &view.items[i];
  return nullptr;
}

void launcher_draw_page(LauncherPage* page, LauncherView* view) {
  // The item list is rebuilt every frame, so records never outlive the layout they describe.
  view->item_count = 0;
  g_scale = view->scale;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // A single undecorated window covering the whole main viewport holds the page.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.047f, 0.071f, 0.122f, 1.0f));
  ImGui::Begin("SNESLauncherMain", nullptr, flags);
  ImGui::PopStyleColor();
  // The body font stays pushed for the whole page and is popped just before End.
  push_font(view->font_body, 19);

  // The left banner takes 36% of the width; the right panel takes the rest.
  float left_w = ImGui::GetContentRegionAvail().x * 0.36f;
  ImGui::BeginChild("LeftBanner", ImVec2(left_w, 0), ImGuiChildFlags_Borders);
  draw_left(view);
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("RightPanel", ImVec2(0, 0));

  bool rom_ok = launcher_rom_exists(*page);
  if (rom_ok)
    ImGui::TextColored(kOk, "Listo para jugar. Pulsa el botón Jugar o la tecla Intro (Enter).");
  else
    ImGui::TextColored(kWarn, "Aviso: Selecciona tu archivo ROM (.sfc/.smc) pulsando Examinar o Jugar.");
  ImGui::Separator();

  // Height kept for the separator, the hint line and the large buttons; the tab child's negative
  // height leaves exactly this much below it.
  float footer_h = ImGui::GetFrameHeightWithSpacing() * 2.6f + ImGui::GetTextLineHeightWithSpacing();
  ImGui::BeginChild("Tabs", ImVec2(0, -footer_h));
  if (ImGui::BeginTabBar("LauncherTabs")) {
    if (tab(view, "Play")) {
      tab_play(page, view);
      ImGui::EndTabItem();
    }
    if (tab(view, "Picture")) {
      tab_picture(page, view);
      ImGui::EndTabItem();
    }
    if (tab(view, "Controls")) {
      tab_controls(view);
      ImGui::EndTabItem();
    }
    if (tab(view, "Audio")) {
      tab_audio(page, view);
      ImGui::EndTabItem();
    }
    if (view->mods) {
      // show_mods_tab selects the Mods tab for one frame only and is cleared before the tab is
      // drawn.
      bool select = view->show_mods_tab;
      view->show_mods_tab = false;
      if (tab(view, "Mods", select)) {
        launcher_draw_mods_tab(page, view);
        ImGui::EndTabItem();
      }
    }
    // The Rebuild tab exists only while launcher_codegen_offered agrees.
    if (launcher_codegen_offered(view) && tab(view, "Rebuild")) {
      launcher_codegen_tab(page, view);
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ImGui::EndChild();

  ImGui::Separator();
  ImGui::TextColored(kDim, "Los ajustes se guardan automáticamente al pulsar Jugar. Puedes pulsar Alt+Enter o F11 "
                           "para alternar ventana.");
  push_font(view->font_button, 28);
  float bh = ImGui::GetFrameHeight() * 1.3f;
  ImGui::PushStyleColor(ImGuiCol_Button, kAccent);
  // A press only sets want_play, left for the page's caller to act on.
  if (button(view, rom_ok ? "  JUGAR (Play)  " : "  SELECCIONAR ROM  ", ImVec2(0, bh))) view->want_play = true;
  ImGui::PopStyleColor();
  ImGui::SameLine();
  // Quit closes the page directly by setting result and clearing running.
  if (button(view, "Salir", ImVec2(0, bh))) {
    page->result = kLauncherQuit;
    page->running = false;
  }
  ImGui::PopFont();

  ImGui::EndChild();
  ImGui::PopFont();
  ImGui::End();
}
