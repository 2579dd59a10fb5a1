/*
 * Maps a change kind to the badge shown beside an explorer row: a symbol name, a colour and the
 * kind's raw text.
 */
#include "veltomodel/explorer_change_badge.hpp"

namespace velto {

ExplorerChangeBadge ExplorerChangeBadge::of(BackupReader::ChangeKind kind) {
    using Kind = BackupReader::ChangeKind;
    const std::string text(BackupReader::rawValue(kind));
    switch (kind) {
        case Kind::new_: return {"plus.circle.fill", Colour::green, text};
        case Kind::changed: return {"pencil.circle.fill", Colour::orange, text};
        case Kind::unchanged: return {"circle", Colour::faintSecondary, text};
        case Kind::removed: return {"minus.circle.fill", Colour::red, text};
        // Failed, and any value outside the listed cases, falls through to the yellow warning
        // badge below.
        case Kind::failed: break;
    }
    return {"exclamationmark.triangle.fill", Colour::yellow, text};
}

}  // namespace velto
