#pragma once
// The operators of the main program: the user file "USERS.CFG" of fixed
// 1,288-byte records, and the dialog that logs a user on, changes the own
// password or administers the users.
//
// Record layout (little-endian): five 256-byte short strings (name, password,
// menu file, button file, log-on procedure) at 0, 256, 512, 768 and 1024, the
// priority at 1280 and the logout time in seconds at 1284. The text fields
// hold the core library's scrambled form; the password field holds a salted
// slow hash of the password instead, so that the file never reveals one. A
// file written with scrambled passwords is converted once when it is read.
#include <QtWidgets/QDialog>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace shell {

inline constexpr std::size_t kUserRecordBytes = 1288;

struct UserRecord {
    std::string name;
    std::string passwordHash;
    std::string menuFile;
    std::string buttonFile;
    std::string logonProcedure;
    int32_t priority = 1;
    int32_t logoutTime = 0;
};

// A text can be stored in a record field when it fits and holds no zero byte
// (which would end it early when it is read back).
bool storableText(const std::string &text);

// The salted slow hash of a password, and its check (letter case counts).
std::string hashPassword(const std::string &password);
bool verifyPassword(const std::string &hash, const std::string &password);

class UserFile {
public:
    explicit UserFile(std::string path);

    const std::string &path() const { return path_; }
    bool exists() const;
    // Reads every record; rewrites the file once when it still held
    // scrambled passwords. False when the file cannot be read.
    bool load();
    // Replaces the file atomically with the records, unused bytes zero; the
    // file is readable by its owner only (mode 0600). A name that stands for
    // no regular file its user may write is refused, why (where given)
    // saying so.
    bool save(std::string *why = nullptr) const;

    std::vector<UserRecord> &records() { return records_; }
    const std::vector<UserRecord> &records() const { return records_; }
    // Index of the first record whose name matches (letter case ignored).
    std::optional<std::size_t> find(const std::string &name) const;

    static std::vector<unsigned char> encode(const UserRecord &record);
    static UserRecord decode(const unsigned char *bytes, bool *scrambledPassword = nullptr);

private:
    std::string path_;
    std::vector<UserRecord> records_;
};

// What a successful log-on hands back to its caller.
struct LogonResult {
    std::string userName, menuFile, buttonFile, batchFile;
    int32_t priority = 0;
    int32_t logoutTime = 0;
};

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Logon, Administration, ChangePassword };

    PasswordDialog(const std::string &configDirectory, QWidget *parent = nullptr);

    // The set-up operations; the dialog is shown only when they return true.
    bool registerUserDialog(const std::string &title, const std::string &preselect = {});
    bool changePasswordDialog(const std::string &title, const std::string &userName);
    bool administrationDialog(const std::string &title);

    Mode mode() const { return mode_; }
    const LogonResult &result() const { return result_; }
    UserFile &userFile() { return file_; }

    // Wrong passwords in this process since the last successful log-on; each
    // one holds the OK button back longer.
    static int failedLogonsInProcess();
    static void resetFailedLogons();
    // Milliseconds the OK button is held back per counted failure (tests set 0).
    static void setFailureDelayMs(int ms);

    void done(int r) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showUser(const QString &name);
    void saveUser();
    void deleteUser();
    void error(const std::string &text);
    void logEvent(const std::string &subject, const std::string &event) const;
    std::string lang(int index, const char *fallback) const;
    // The file-access error (procedure text 27) or the creation error (22).
    std::string fileError(bool creating) const;
    // What the log-on says of a user file without users.
    std::string noUsersText() const;
    void holdBackOk();

    std::string configDirectory_;
    UserFile file_;
    Mode mode_ = Mode::Logon;
    int changeStep_ = 0;
    int failedHere_ = 0;
    bool placed_ = false;
    std::string newPassword_;
    std::string changeUser_;
    LogonResult result_;

    QLabel *userLabel_, *pwdLabel_;
    QComboBox *userBox_;
    QLineEdit *passwordEdit_;
    QGroupBox *propertyBox_;
    QComboBox *menuBox_, *buttonBox_, *batchBox_, *priorityBox_;
    QSpinBox *logoutEdit_;
    QPushButton *changeButton_, *clearButton_, *okButton_, *cancelButton_;
    QLabel *waitLabel_; // says why OK waits after a wrong password
    void sayLogonWaits();
};

} // namespace shell

namespace shell {

// The configuration directory's user file holds at least one user. A
// missing file and one without a whole record (left by removing the last
// user) are alike: nobody logs on and the default definition files are
// used, as on the first start of an installation.
bool userFileHoldsUsers(const std::string &configDirectory);

// The record of a user found by name (letter case ignored) in the user file
// of the configuration directory, for the start-up's log-on without the
// dialog; nothing when the file is missing, damaged or has no such user.
std::optional<UserRecord> lookUpUser(const std::string &configDirectory, const std::string &name);

// Open the password change of the logged-on user and the user
// administration window-modal over owner; false when the user file could not
// be opened (the dialog has told the operator why).
bool openChangePasswordDialog(QWidget *owner, const std::string &configDirectory,
                              const std::string &title, const std::string &userName);
bool openAdministrationDialog(QWidget *owner, const std::string &configDirectory,
                              const std::string &title);

// Opens the log-on dialog window-modal over owner, the user preselected when
// the file knows the name; a successful log-on is handed to the core
// library's SetUserName (the main window's 1 s job applies it). False when
// the dialog could not be shown.
bool openLogonDialog(QWidget *owner, const std::string &configDirectory, const std::string &title,
                     const std::string &preselect);

} // namespace shell
