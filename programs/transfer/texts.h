#pragma once
// The texts the transfer program shows, by name: their number in the
// language module's main or second table and the English text shown
// without a module.
#include "ui/languagetexts.h"

namespace transfer::text {

using ui::mainText;
using ui::secondText;

inline constexpr ui::TextId Cancel = mainText(19, "&Cancel");
inline constexpr ui::TextId Ok = mainText(20, "&Ok");
inline constexpr ui::TextId Version = mainText(134, "Version");
inline constexpr ui::TextId Yes = mainText(135, "&Yes");
inline constexpr ui::TextId No = mainText(136, "&No");
inline constexpr ui::TextId Error = mainText(137, "Error");
inline constexpr ui::TextId Message = mainText(138, "Message");
inline constexpr ui::TextId ErrorCreatingDirectory = mainText(150, "Error creating directory");
inline constexpr ui::TextId Quit = mainText(157, "&Quit");
inline constexpr ui::TextId CommunicationProblem = mainText(186, "%s communication problem!");

inline constexpr ui::TextId Warning = secondText(9, "Warning");
inline constexpr ui::TextId SerialNumber = secondText(39, "Serial number");
inline constexpr ui::TextId DestinationDirectory = secondText(101, "Destination PC directory");
inline constexpr ui::TextId StoredFiles = secondText(102, "Stored files");
inline constexpr ui::TextId Preview = secondText(105, "Preview");
inline constexpr ui::TextId PreviewHint =
    secondText(106, "Load preview of the available Trovenik spectra");
inline constexpr ui::TextId CopySelectedHint = secondText(107, "Copy selected spectra");
inline constexpr ui::TextId CopyAllHint = secondText(108, "Copy all spectra");
inline constexpr ui::TextId QuitHint = secondText(109, "Quit program");
inline constexpr ui::TextId ClearAll = secondText(136, "Clear all");
inline constexpr ui::TextId ClearAllHint = secondText(138, "Clear all spectra");
inline constexpr ui::TextId TransferringLog = secondText(152, "Transferring log file");
inline constexpr ui::TextId StartDoseLog =
    secondText(153, "entries in dose rate logfile. Start transfer?");
inline constexpr ui::TextId ClearAllQuestion = secondText(158, "Clear all stored spectra on the device?");
inline constexpr ui::TextId UnmovedSpectra = secondText(
    226, "%s spectra read from the instrument are not in the destination folder yet. Quit and "
         "delete them?");
inline constexpr ui::TextId CommandFailed = secondText(159, "Command failed!");
inline constexpr ui::TextId FirmwareUpdate = secondText(160, "Firmware update required!");
inline constexpr ui::TextId Confirm = secondText(161, "Confirm");
inline constexpr ui::TextId CoreAlreadyLoaded = secondText(162, "Qumaint32.dll already loaded!");
inline constexpr ui::TextId ReachbackConfiguration = secondText(172, "Reachback Configuration");
inline constexpr ui::TextId ServerUri = secondText(173, "Reachback Server HTTP URI");
inline constexpr ui::TextId OperatorName = secondText(174, "Operator Name");
inline constexpr ui::TextId VoicePhone = secondText(175, "Voice Phone");
inline constexpr ui::TextId Reachback = secondText(176, "Reachback");
inline constexpr ui::TextId Configuration = secondText(177, "Configuration");
inline constexpr ui::TextId SendData = secondText(178, "Send Data");
inline constexpr ui::TextId Affected = secondText(179, "Affected");
inline constexpr ui::TextId Transmitted = secondText(180, "Data transmitted successfully!");
inline constexpr ui::TextId Sending = secondText(181, "Sending Reachback data");
inline constexpr ui::TextId CloseOtherProgram =
    secondText(187, "winQUMA32 or another program of this installation is running: close it "
                    "first, then start the transfer again.");

} // namespace transfer::text
