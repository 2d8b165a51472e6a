#pragma once
// qvpaths: where the copier keeps its files. The data root (with its "data" and "plugin" folders), the
// configuration folder, the log folder and the program folder are decided here and nowhere else; every path
// function joins its root with a sub-path (which may be empty) by qv_file::append_to_dir.
#include "liball/std/gtstring.h"

namespace qvpaths {

// --datadir, else VANTOLUX_DATADIR, else $XDG_DATA_HOME/Vantolux or $HOME/.local/share/Vantolux.
gtstring<char> data_root(const gtstring<char>& sub = gtstring<char>());
// <override>/config, else $XDG_CONFIG_HOME/Vantolux or $HOME/.config/Vantolux.
gtstring<char> config_root(const gtstring<char>& sub = gtstring<char>());
// <override>/log, else $XDG_STATE_HOME/Vantolux or $HOME/.local/state/Vantolux.
gtstring<char> log_root(const gtstring<char>& sub = gtstring<char>());
// The folder of the running executable.
gtstring<char> program_root(const gtstring<char>& sub = gtstring<char>());
// The sub-path unchanged (the older layout had no root of its own).
gtstring<char> data_root_legacy(const gtstring<char>& sub = gtstring<char>());

// Sets the data-root override (--datadir); an empty path clears it. False, override unchanged, when the
// path is no folder and cannot be created.
bool set_data_root(const gtstring<char>& path);
// Nothing to take over from other roots on this platform: clears message and answers true.
bool migrate_from_legacy_roots(gtstring<char>* message);
// The one-time move of the older zorbex_* folders into the current layout, marked by "migrated_layout.flag".
// Always true; message (may be null) gets an operator notice, empty when nothing was moved.
bool migrate_layout(gtstring<char>* message);
// Creates the data root, its "data" and "plugin", the configuration and the log folder; false at the first
// folder that is neither there nor creatable.
bool ensure_data_root();
// Copies the tree from into to without overwriting anything and without entering linked folders; the
// number of files copied. Nothing is removed from from.
int move_tree(const gtstring<char>& from, const gtstring<char>& to);

namespace detail {
// Forgets the kept roots and the read VANTOLUX_DATADIR, so tests can resolve again in one process.
void reset_caches();
}  // namespace detail

}  // namespace qvpaths
