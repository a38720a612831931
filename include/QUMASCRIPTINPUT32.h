#pragma once
// Entries of the outside input-form library (libQUMASCRIPTINPUT32.so), which
// the script host loads by name for the scripts' Input object: a form of
// named items that the operator fills in. Texts are zero-terminated CP1252.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A value of an item: Type 0 empty, 3 Integer, 5 Double, 8 text, 11 Boolean
// (-1 true, 0 false), as the script variants number them. 16 bytes.
typedef struct TScriptInputValue {
    uint16_t Type;
    uint16_t Reserved[3];
    union {
        int32_t Integer;
        double Number;
        const char *Text;
        int16_t Boolean;
    } Value;
} TScriptInputValue;

// Makes (Form 0) or renews the form with a caption and two texts; answers
// the form's handle.
int32_t CreateForm(int32_t Form, const char *Text1, const char *Text2, const char *Text3);
// Adds an item (name, label, hint) with its initial value.
void AddItem(int32_t Form, const char *Text1, const char *Text2, const char *Text3,
             TScriptInputValue Value);
// Shows the form modally; 1 when the operator accepted it, 0 otherwise.
int32_t ShowForm(int32_t Form);
// The value of the named item into *Result (a text stays valid until the
// next call of the library); *Result unchanged for an unknown name.
void GetItemValue(TScriptInputValue *Result, int32_t Form, const char *Name);
// Ends the form.
void CloseForm(int32_t Form);

#ifdef __cplusplus
}
#endif
