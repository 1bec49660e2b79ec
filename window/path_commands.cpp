#include "window/path_commands.h"

#include "settings/settings_file.h"

namespace fluvert {

namespace {

// While a path panel is open its apply button and its lists are the only
// ways on, so the menus are greyed until the apply routine enables them.
void open_path_panel(Core& c, int frame) {
  c.s.F(4).visible = false;
  c.s.file_enabled = false;
  c.s.Tune_enabled = false;
  c.s.Work_enabled = false;
  c.s.F(frame).visible = true;
  c.s.F(frame).left_twips = 0;
  c.s.F(frame).top_twips = 0;
  c.s.width_twips = kPathPanelWidthTwips;
  c.s.height_twips = kPathPanelHeightTwips;
}

}  // namespace

void fi_click(Core& c) { open_path_panel(c, 1); }
void tk_click(Core& c) { open_path_panel(c, 2); }
void OK2_click(Core& c) { apply_settings(c); }

}  // namespace fluvert
