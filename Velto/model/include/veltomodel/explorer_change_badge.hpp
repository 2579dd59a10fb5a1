// The change icon of a row: a symbol, its colour and the kind's text as
// tooltip. A plain value; the toolkit maps symbols and colours to its own.
#pragma once

#include <string>

#include <veltocore/reading/backup_reader.hpp>

namespace velto {

struct ExplorerChangeBadge {
    enum class Colour { green, orange, faintSecondary, red, yellow };

    std::string symbol;   // "plus.circle.fill", …
    Colour colour = Colour::green;
    std::string tooltip;  // "New", "Changed", "Unchanged", "Removed", "Not readable"

    static ExplorerChangeBadge of(BackupReader::ChangeKind kind);

    friend bool operator==(const ExplorerChangeBadge&, const ExplorerChangeBadge&) = default;
};

}  // namespace velto
