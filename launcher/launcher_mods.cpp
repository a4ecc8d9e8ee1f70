/*
 * Draws the Mods tab from a provider table of callbacks, each taking the provider's context, and
 * turns the player's clicks into provider calls. Nothing about packages is cached: every frame
 * asks the provider for counts, then fetches each package, feature, option, resource and
 * diagnostic by index, skipping any index the provider refuses. The page keeps only typed text,
 * the last outcome message and dialog requests. Buttons set those requests while drawing, and
 * launcher_mods_after_frame opens the dialogs once the frame is finished. Each control that is
 * drawn is recorded with launcher_remember under its full label.
 */
#include "launcher/launcher_mods.h"

#include <imgui.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "mods/mod_provider.h"
#include "platform/dialogs.h"

namespace {

// Text colors: kOk for success and enabled, kWarn for the unplayable-plan warning, kBad for errors
// and problems, kDim for secondary text.
const ImVec4 kOk(0.45f, 0.85f, 0.45f, 1.0f);
const ImVec4 kWarn(1.0f, 0.75f, 0.30f, 1.0f);
const ImVec4 kBad(1.0f, 0.42f, 0.42f, 1.0f);
const ImVec4 kDim(0.70f, 0.74f, 0.80f, 1.0f);

// Replaces the single message line shown under the install row, so a later action's outcome
// overwrites an earlier one.
void say(LauncherModsPage* mods, const std::string& text, bool error) {
  mods->message = text;
  mods->message_is_error = error;
}

// The provider's last error, for an action that returned 0.
std::string provider_error(const ModLauncherProvider* p) {
  const char* e = p->error(p->context);
  // A null or empty provider error falls back to a generic Spanish message, so a failed action
  // always shows some reason.
  return e && *e ? e : "La acción no se pudo completar.";
}

// Each wrapper records the item right after drawing it, because launcher_remember reads the last
// ImGui item; the full label, including any ## suffix, is the name it is recorded under.
bool button(LauncherView* view, const std::string& label) {
  bool pressed = ImGui::Button(label.c_str());
  launcher_remember(view, label.c_str());
  return pressed;
}

bool checkbox(LauncherView* view, const std::string& label, bool* value) {
  bool pressed = ImGui::Checkbox(label.c_str(), value);
  launcher_remember(view, label.c_str());
  return pressed;
}

void install_row(LauncherView* view) {
  LauncherModsPage* mods = view->mods;
  const ModLauncherProvider* p = mods->provider;
  ImGui::TextUnformatted("Instalar paquete (.snesmod):");
  // The path field takes 55% of the remaining width so both buttons fit on the same line.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.55f);
  ImGui::InputText("##mod-archive", mods->archive, sizeof mods->archive);
  launcher_remember(view, "##mod-archive");
  ImGui::SameLine();
  // Only a request is set here; the file dialog opens in launcher_mods_after_frame once the frame
  // is done.
  if (button(view, "Examinar paquete...")) mods->want_archive_dialog = true;
  ImGui::SameLine();
  if (button(view, "Instalar paquete")) {
    // An empty path is refused before the provider is called.
    if (!mods->archive[0]) {
      say(mods, "Escribe la ruta del paquete o pulsa Examinar paquete.", true);
    } else if (p->install(p->context, mods->archive)) {
      say(mods, std::string("Instalado: ") + mods->archive, false);
      // Clearing the field on success leaves it ready for the next package; on failure the path
      // stays so it can be corrected.
      mods->archive[0] = 0;
    } else {
      say(mods, provider_error(p), true);
    }
  }
}

void draw_option(LauncherView* view, const ModProviderFeature& f, const ModProviderOption& o) {
  LauncherModsPage* mods = view->mods;
  const ModLauncherProvider* p = mods->provider;
  // The package/feature/option key makes each widget ID unique across features, since visible
  // labels can repeat.
  std::string key = std::string(f.package_id) + "/" + f.feature_id + "/" + o.id;
  // chosen stays null unless this frame changed the value, and only then is the provider told.
  const char* chosen = nullptr;
  std::string integer_text;
  if (o.type == kModOptionBoolean) {
    // Any stored value other than the exact text true shows as unchecked.
    bool on = strcmp(o.value, "true") == 0;
    if (checkbox(view, std::string(o.label) + "##o:" + key, &on)) chosen = on ? "true" : "false";
  } else if (o.type == kModOptionChoice) {
    ImGui::TextUnformatted(o.label);
    for (int i = 0; i < o.choice_count; i++) {
      ModProviderChoice c;
      // A choice the provider cannot return for an index is skipped rather than ending the row.
      if (!p->feature_choice_get(p->context, f.package_id, f.feature_id, o.id, i, &c)) continue;
      ImGui::SameLine();
      std::string label = std::string(c.label) + "##c:" + key + "/" + c.value;
      bool picked = ImGui::RadioButton(label.c_str(), strcmp(o.value, c.value) == 0);
      launcher_remember(view, label.c_str());
      if (picked) {
        // Static, so the pointer in chosen stays valid after the loop iteration ends, up to the
        // provider call at the bottom; values longer than 127 characters are cut.
        static char value[128];
        snprintf(value, sizeof value, "%s", c.value);
        chosen = value;
      }
    }
  } else {
    // The integer value arrives as text; atoll gives 0 for text that is not a number.
    long long v = atoll(o.value);
    long long lo = o.minimum, hi = o.maximum;
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.5f);
    std::string label = std::string(o.label) + "##o:" + key;
    ImS64 value = v, min = lo, max = hi;
    ImGui::SliderScalar(label.c_str(), ImGuiDataType_S64, &value, &min, &max, "%" PRId64);
    launcher_remember(view, label.c_str());
    // Values land on the option's grid; the slider moves freely between.
    if (o.step > 0) value = min + (value - min + o.step / 2) / o.step * o.step;
    if (value > max) value = max;
    // The provider is called only when a drag or an edit ends with a different snapped value, not
    // on every frame of a drag.
    if (ImGui::IsItemDeactivatedAfterEdit() && value != v) {
      // integer_text lives until the end of the function, so chosen can point into it.
      integer_text = std::to_string(static_cast<long long>(value));
      chosen = integer_text.c_str();
    }
  }
  if (o.description[0]) ImGui::TextColored(kDim, "  %s", o.description);
  // Every kind of option reaches the provider through this one call, with the value as text.
  if (chosen && !p->feature_set_option(p->context, f.package_id, f.feature_id, o.id, chosen))
    say(mods, provider_error(p), true);
}

void draw_resource(LauncherView* view, const ModProviderFeature& f, const ModProviderResource& r) {
  LauncherModsPage* mods = view->mods;
  const ModLauncherProvider* p = mods->provider;
  std::string key = std::string(f.package_id) + "/" + f.feature_id + "/" + r.id;
  // The typed path for this resource is created once and seeded from the provider's current path;
  // after that it keeps what the player types across frames and is not refreshed from the
  // provider.
  auto [edit, fresh] = mods->resource_edits.try_emplace(key);
  if (fresh) snprintf(edit->second.data(), edit->second.size(), "%s", r.path);
  ImGui::Text("%s%s", r.label, r.required ? " (obligatorio)" : "");
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.5f);
  std::string field = "##r:" + key;
  ImGui::InputText(field.c_str(), edit->second.data(), edit->second.size());
  launcher_remember(view, field.c_str());
  ImGui::SameLine();
  // Like the archive browse button, this only stores the resource key; launcher_mods_after_frame
  // opens the dialog and splits the key back into its parts.
  if (button(view, "Elegir...##r:" + key)) mods->resource_dialog_key = key;
  ImGui::SameLine();
  // The typed path is sent only when Usar is pressed; editing the field alone changes nothing in
  // the provider.
  if (button(view, "Usar##r:" + key) &&
      !p->feature_resource_set_path(p->context, f.package_id, f.feature_id, r.id, edit->second.data()))
    say(mods, provider_error(p), true);
  ImGui::TextColored(r.ok ? kOk : kBad, "  %s", r.status);
}

void draw_feature(LauncherView* view, const ModProviderFeature& f) {
  LauncherModsPage* mods = view->mods;
  const ModLauncherProvider* p = mods->provider;
  // Nested under the package's PushID, so equal feature ids in different packages get different
  // widget IDs.
  ImGui::PushID(f.feature_id);
  bool on = f.enabled != 0;
  std::string label = std::string(f.feature_name) + "##f:" + f.package_id + "/" + f.feature_id;
  // Toggling sends the new state at once; next frame the checkbox shows the provider's state
  // again, so a refused change reverts.
  if (checkbox(view, label, &on) && !p->feature_enable(p->context, f.package_id, f.feature_id, on ? 1 : 0))
    say(mods, provider_error(p), true);
  ImGui::SameLine();
  // Needs attention outranks enabled: a feature with problems is red even when it is on.
  ImGui::TextColored(f.needs_attention ? kBad : f.enabled ? kOk : kDim, "[%s]  %s", f.status, f.group);
  if (f.description[0]) ImGui::TextColored(kDim, "%s", f.description);
  int problems = p->diagnostic_count(p->context, f.package_id, f.feature_id);
  for (int i = 0; i < problems; i++) {
    ModProviderDiagnostic d;
    if (!p->diagnostic_get(p->context, f.package_id, f.feature_id, i, &d)) continue;
    // A diagnostic that names a second package and feature is shown as a conflict with that pair.
    if (d.other_package_id[0])
      ImGui::TextColored(kBad, "  ! %s (%s; con %s / %s)", d.message, d.key, d.other_package_id, d.other_feature_id);
    else
      ImGui::TextColored(kBad, "  ! %s (%s)", d.message, d.key);
  }
  ImGui::Indent();
  // Options are counted by the feature's own option_count, while resources are counted by a
  // separate provider call.
  for (int i = 0; i < f.option_count; i++) {
    ModProviderOption o;
    if (p->feature_option_get(p->context, f.package_id, f.feature_id, i, &o)) draw_option(view, f, o);
  }
  int resources = p->feature_resource_count(p->context, f.package_id, f.feature_id);
  for (int i = 0; i < resources; i++) {
    ModProviderResource r;
    if (p->feature_resource_get(p->context, f.package_id, f.feature_id, i, &r)) draw_resource(view, f, r);
  }
  ImGui::Unindent();
  ImGui::PopID();
}

void draw_package(LauncherView* view, const ModProviderPackage& pkg) {
  LauncherModsPage* mods = view->mods;
  const ModLauncherProvider* p = mods->provider;
  ImGui::PushID(pkg.id);
  ImGui::Separator();
  ImGui::Text("%s  v%s", pkg.name, pkg.version);
  ImGui::SameLine();
  ImGui::TextColored(pkg.needs_attention ? kBad : pkg.any_feature_enabled ? kOk : kDim, "[%s]", pkg.status);
  ImGui::TextColored(kDim, "%s%s%s%s%s", pkg.id, pkg.author[0] ? " · " : "", pkg.author, pkg.license[0] ? " · " : "",
                     pkg.license);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  // The version picker appears only when more than one version is installed.
  int versions = p->version_count(p->context, pkg.id);
  if (versions > 1) {
    ImGui::TextUnformatted("Versión:");
    for (int i = 0; i < versions; i++) {
      ModProviderVersion v;
      if (!p->version_get(p->context, pkg.id, i, &v)) continue;
      ImGui::SameLine();
      std::string label = std::string(v.version) + "##v:" + pkg.id;
      bool picked = ImGui::RadioButton(label.c_str(), v.selected != 0);
      launcher_remember(view, label.c_str());
      // Select is called only when a version that is not yet selected is clicked, so clicking the
      // current one does nothing.
      if (picked && !v.selected && !p->select(p->context, pkg.id, v.version)) say(mods, provider_error(p), true);
    }
  }
  // Removal acts on the version shown in the header, not on every installed version.
  if (pkg.removable) {
    std::string label = std::string("Quitar ") + pkg.version + "##remove:" + pkg.id;
    if (button(view, label)) {
      if (p->remove(p->context, pkg.id, pkg.version))
        say(mods, std::string("Quitado: ") + pkg.id + " " + pkg.version, false);
      else
        say(mods, provider_error(p), true);
    }
  }
  // Features are listed for all packages together, so each package walks the full list and keeps
  // only its own visible ones.
  int features = p->feature_count(p->context);
  for (int i = 0; i < features; i++) {
    ModProviderFeature f;
    if (!p->feature_get(p->context, i, &f) || f.hidden || strcmp(f.package_id, pkg.id) != 0) continue;
    draw_feature(view, f);
  }
  ImGui::PopID();
}

// "*.msu;*.pcm" to the dialog's "msu;pcm"; "*" for anything.
std::string dialog_extensions(const char* patterns) {
  std::string out;
  // Stars, dots and spaces are dropped and commas become semicolons: "*.msu, *.pcm" gives
  // "msu;pcm".
  for (const char* c = patterns; c && *c; c++) {
    if (*c == '*' || *c == '.' || *c == ' ') continue;
    out += *c == ',' ? ';' : *c;
  }
  // When nothing is left (null or only wildcards), the result is "*", meaning any file.
  return out.empty() ? "*" : out;
}

bool ask_file(const char* title, const char* filter_name, const std::string& extensions, LauncherPicker pick,
              void* pick_context, char* out, size_t cap) {
  // A picker, when given, does all the work, writing straight into out, which already holds the
  // starting path.
  if (pick) return pick(pick_context, out, cap);
  FileDialogFilter filter{filter_name, extensions.c_str()};
  OpenFileDialog dialog{title, &filter, 1, nullptr};
  char chosen[1024];
  DialogOutcome outcome = platform_open_file_dialog(dialog, chosen, sizeof chosen);
  if (outcome == DialogOutcome::unavailable) {
    // On unavailable, the dialog's buffer holds the text that is logged.
    fprintf(stderr, "[Launcher] no file dialog: %s\n", chosen);
    return false;
  }
  // A cancelled dialog and a path that does not fit cap with its terminating zero both count as no
  // choice.
  if (outcome != DialogOutcome::chosen || strlen(chosen) + 1 > cap) return false;
  memcpy(out, chosen, strlen(chosen) + 1);
  return true;
}

}  // namespace

// Starts an empty page for the given provider; the caller must still store the page in the view
// before drawing can see it.
void launcher_mods_init(LauncherModsPage* mods, const void* provider) {
  mods->provider = static_cast<const ModLauncherProvider*>(provider);
  mods->archive[0] = 0;
  mods->message.clear();
  mods->message_is_error = false;
  mods->resource_edits.clear();
  mods->want_archive_dialog = false;
  mods->resource_dialog_key.clear();
}

void launcher_draw_mods_tab(LauncherPage*, LauncherView* view) {
  LauncherModsPage* mods = view->mods;
  const ModLauncherProvider* p = mods->provider;
  install_row(view);
  // The message sits between the install row and the bordered list, so it stays visible while the
  // list scrolls.
  if (!mods->message.empty()) ImGui::TextColored(mods->message_is_error ? kBad : kOk, "%s", mods->message.c_str());
  ImGui::BeginChild("ModsList", ImVec2(0, 0), ImGuiChildFlags_Borders);
  int count = p->package_count(p->context);
  if (count == 0) ImGui::TextColored(kDim, "No hay paquetes instalados.");
  bool attention = false;
  for (int i = 0; i < count; i++) {
    ModProviderPackage pkg;
    if (!p->package_get(p->context, i, &pkg)) continue;
    // A package the provider cannot return is ignored and does not count towards the warning
    // either.
    attention |= pkg.needs_attention != 0;
    draw_package(view, pkg);
  }
  if (attention)
    ImGui::TextColored(kWarn, "Este plan de mods no se puede jugar: corrige los avisos marcados con ! antes de Jugar.");
  ImGui::EndChild();
}

// Runs after the frame has been rendered, so the dialogs open outside ImGui drawing; a null mods
// means the host gave no provider.
void launcher_mods_after_frame(LauncherView* view, LauncherPicker pick, void* pick_context) {
  LauncherModsPage* mods = view->mods;
  if (!mods) return;
  const ModLauncherProvider* p = mods->provider;
  if (mods->want_archive_dialog) {
    mods->want_archive_dialog = false;
    char chosen[1024];
    // The current text is the starting path, and the typed text changes only when a file is
    // chosen.
    snprintf(chosen, sizeof chosen, "%s", mods->archive);
    if (ask_file("Selecciona un paquete de mods (.snesmod)", p->archive_type_label(p->context), "snesmod", pick,
                 pick_context, chosen, sizeof chosen))
      snprintf(mods->archive, sizeof mods->archive, "%s", chosen);
  }
  if (!mods->resource_dialog_key.empty()) {
    // The request is copied and cleared first, so it is served once whether or not a file gets
    // chosen.
    std::string key = mods->resource_dialog_key;
    mods->resource_dialog_key.clear();
    // The key is split on its first and last slash: "pkg/feat/res" gives a = 3 and b = 8, so
    // package "pkg", feature "feat" and resource "res".
    size_t a = key.find('/'), b = key.rfind('/');
    std::string package = key.substr(0, a), feature = key.substr(a + 1, b - a - 1), resource = key.substr(b + 1);
    int count = p->feature_resource_count(p->context, package.c_str(), feature.c_str());
    for (int i = 0; i < count; i++) {
      ModProviderResource r;
      // The resource is found again by id to get its label and file patterns for the dialog.
      if (!p->feature_resource_get(p->context, package.c_str(), feature.c_str(), i, &r) || resource != r.id) continue;
      auto& edit = mods->resource_edits[key];
      char chosen[1024];
      snprintf(chosen, sizeof chosen, "%s", edit.data());
      if (!ask_file(r.label, r.file_description, dialog_extensions(r.file_patterns), pick, pick_context, chosen,
                    sizeof chosen))
        break;
      // The chosen path goes into the edit field and is sent to the provider at once, without
      // pressing Usar.
      snprintf(edit.data(), edit.size(), "%s", chosen);
      if (!p->feature_resource_set_path(p->context, package.c_str(), feature.c_str(), r.id, chosen))
        say(mods, provider_error(p), true);
      break;
    }
  }
}

bool launcher_mods_commit(LauncherView* view, const char* rom_path) {
  LauncherModsPage* mods = view->mods;
  // Without a Mods page there is nothing to commit, and play goes on.
  if (!mods) return true;
  const ModLauncherProvider* p = mods->provider;
  if (p->commit(p->context, rom_path)) return true;
  say(mods, provider_error(p), true);
  // Brings the Mods tab forward on the next frame, where the message and the diagnostics are
  // drawn.
  view->show_mods_tab = true;
  fprintf(stderr, "[Launcher] mods: %s\n", mods->message.c_str());
  fflush(stderr);
  return false;
}
