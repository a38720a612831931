// The sound commands: PlayWaveFile plays a wave file again and again, with
// the player's pause between plays, until StopWaveFile stops it. The player
// is the monitor's; a host without the monitor has none, and the commands
// only log that the sound was not played.
#include <QFile>
#include <QString>

#include "base/paths.h"
#include "interpreter/cmd_sound.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/monitor.h"
#include "ui/soundplayer.h"

namespace kordel {
namespace sound {

// PlayWaveFile File
void doPlayWaveFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string file = arg.checkString();
    // The file lies in the program folder (the rule of every file name).
    const std::optional<std::string> path = procedureFile(programDirectory(), file);
    if (!path) {
        setTaskError(task, 31, refusedFileName(file));
        return;
    }
    if (ui::SoundPlayer *player = monitor::wavePlayer()) {
        player->setWaveFile(QFile::decodeName(QByteArray::fromStdString(*path)));
        player->setPlayState(ui::SoundPlayer::PlayState::Continuous);
    } else {
        writeLog("KORDEL", "No sound player, not played: " + file);
    }
    nextLine(task);
}

// StopWaveFile
void doStopWaveFile(KordelTask &task, const std::string &, bool &handled, int, int)
{
    handled = true;
    if (ui::SoundPlayer *player = monitor::wavePlayer())
        player->setPlayState(ui::SoundPlayer::PlayState::Stopped);
    nextLine(task);
}

} // namespace sound

} // namespace kordel
