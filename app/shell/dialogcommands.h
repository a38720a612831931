#pragma once
// The keyword commands that open the main program's small dialogs: spectrum
// settings, length and sub-spectrum, preferences, the configuration map, the
// network-instrument dialogs, the FTP loader, and the analysis forms. Each
// handler is the handler of its rows in the command table (commandtable.cpp).

namespace shell {

class QumaWin;
struct MenuCommand;

void spectrumLengthClick(QumaWin &win, const MenuCommand &row);
// One spectrum settings dialog at a time.
void definesClick(QumaWin &win, const MenuCommand &row);
// One sub-spectrum dialog at a time, only for a spectrum with sub-spectra.
void setSubSpectrumClick(QumaWin &win, const MenuCommand &row);
void preferencesClick(QumaWin &win, const MenuCommand &row);
void energyCalibrationClick(QumaWin &win, const MenuCommand &row);
// The arithmetic and rescaling dialog on its page; the row's log word is
// the dialog's.
void addSpecClick(QumaWin &win, const MenuCommand &row);
void subSpecClick(QumaWin &win, const MenuCommand &row);
void mulSpecClick(QumaWin &win, const MenuCommand &row);
void divSpecClick(QumaWin &win, const MenuCommand &row);
void rescaleSpecClick(QumaWin &win, const MenuCommand &row);
void rescaleSpecXAxisClick(QumaWin &win, const MenuCommand &row);
void showConfigClick(QumaWin &win, const MenuCommand &row);
void loadViaFtpClick(QumaWin &win, const MenuCommand &row);
// The network-instrument dialogs, for a port that may take a network
// instrument; refused ports are told to the operator.
void selectTcpSpectrumClick(QumaWin &win, const MenuCommand &row);
void selectTcpOrbaltSpectrumClick(QumaWin &win, const MenuCommand &row);
// Their entries are enabled while their library is loaded.
bool networkLibraryLoaded(const QumaWin &win);
bool orbaltLibraryLoaded(const QumaWin &win);

} // namespace shell
