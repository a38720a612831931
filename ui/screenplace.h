#pragma once
// A window's kept place brought back onto the screen. Places are stored as
// the top-left corner of the window's frame; a place written on a larger
// screen, another monitor or before a panel was added can lie partly or
// wholly outside the area the desktop leaves to windows, with the title bar
// out of reach. Every form and dialog that restores a kept place moves
// through moveOnScreen.
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ui {

// Wanted itself while the frame's title bar can be grabbed there (its top
// edge inside available and a piece of it on the screen); otherwise the
// top-left corner nearest to wanted at which the whole frame lies inside
// available (a frame wider or taller than the area starts at its left or top
// edge).
QPoint clampedPlace(QPoint wanted, QSize frame, const QRect &available);

// Moves the top-level widget to wanted, clamped to the available area of the
// screen that holds wanted (the nearest screen when none does). A widget not
// shown yet is moved again after its show, once the window system has framed
// it, should the frame then not stand at that place. From then on, a window
// that stood wholly on the screen and grows past its edge is moved as far as
// its whole frame needs to stay on it (where it fits); another that grows is
// brought back where its title bar is out of reach.
// Keep::WholeFrame keeps the whole frame on the screen wherever it fits,
// also when the window grows or is moved there by its program: for a
// window whose buttons at its right or bottom edge must stay in reach.
enum class Keep { TitleBar, WholeFrame };
void moveOnScreen(QWidget *widget, QPoint wanted, Keep keep = Keep::TitleBar);

// Moves the top-level widget to the middle of the primary screen's
// available area (through moveOnScreen).
void centreOnScreen(QWidget *widget);

} // namespace ui
