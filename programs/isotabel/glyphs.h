#pragma once
// The pictures of the editor's tool buttons, drawn rather than shipped.
#include <QtGui/QIcon>

namespace isotabel {

enum class Glyph {
    Open,
    New,
    Previous,
    Next,
    DeleteNuclide,
    Save,
    NewLine,
    DeleteLine,
    Search,
    Copy,
    Print,
    SelectAll,
    DeselectAll,
    CopySelected,
    CopyAll
};

QIcon glyph(Glyph g);

} // namespace isotabel
