// The sound commands: PlayWaveFile plays a wave file again and again, with
// the player's pause between plays, until StopWaveFile stops it. The player
// is the monitor's; a host without the monitor has none, and the commands
// only log that the sound was not played.
#include <QFile>
#include <QString>

#include "ui/soundplayer.h"
#include "base/paths.h"
#include "interpreter/cmd_sound.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/monitor.h"

namespace kordel {
namespace sound {

// A name without a folder is taken from the program directory.
std::string wavePath(const std::string &name)
{
    const std::string path = base::toSlashes(name);
    if (path.find('/') == std::string::npos)
        return base::joinPath(programDirectory(), path);
    return base::resolvePath(path);
}

// PlayWaveFile File
void doPlayWaveFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::string file;
    if (scanArguments(args, "%s", {&file}) < 1) {
        setTaskError(task, 21, args);
        return;
    }
    if (ui::SoundPlayer *player = monitor::wavePlayer()) {
        player->setWaveFile(QFile::decodeName(QByteArray::fromStdString(wavePath(file))));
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
