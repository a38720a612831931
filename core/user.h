#pragma once
// The logged-in user of this process and the string scramble of the stored
// user data. The scramble is a reversible XOR over a 16-bit key sequence; it
// only obscures texts. It is no protection and never holds a password: user
// passwords are kept as salted hashes by the user management.
#include <cstdint>
#include <string>

namespace core {

struct UserRecord {
    std::string name, menuFile, buttonFile, extra; // each at most 255 characters
    int32_t level = 0;
    int32_t option = 0;
    bool changed = false;
};

void setUser(const UserRecord &user); // sets changed
// The user; `changed` as it was, then cleared (true once after each setUser).
UserRecord takeUser();
// The user and its `changed` switch, left as it is (for readers other than
// the main program, whose periodic job consumes the switch).
UserRecord peekUser();

// Scrambles and unscrambles bytes in place (the length stays).
void encryptBytes(unsigned char *bytes, size_t length);
void decryptBytes(unsigned char *bytes, size_t length);

} // namespace core
