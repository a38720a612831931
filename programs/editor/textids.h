#pragma once
// The language module's texts the editor shows, by name: the number in the
// module's table and the English text given when the module has none.
namespace editor {

// Which table of the module a text is in: the main table, the second
// table, the procedure messages.
enum class TextKind { Main, Second, Proc };

template <TextKind Kind>
struct TextId {
    int number;
    const char *english;
};
using MainText = TextId<TextKind::Main>;
using SecondText = TextId<TextKind::Second>;
using ProcText = TextId<TextKind::Proc>;

namespace text {
inline constexpr MainText kExit{7, "&Exit"};
inline constexpr MainText kCancel{19, "&Cancel"};
inline constexpr MainText kOk{20, "&Ok"};
inline constexpr MainText kNew{21, "&New"};
inline constexpr MainText kSpectrum{29, "Spectrum"};
inline constexpr MainText kPrint{105, "&Print"};
inline constexpr MainText kLoad{106, "&Load"};
inline constexpr MainText kSave{108, "&Save"};
inline constexpr MainText kEditor{110, "Editor"};
inline constexpr MainText kVersion{134, "Version"};
inline constexpr MainText kYes{135, "&Yes"};
inline constexpr MainText kNo{136, "&No"};
inline constexpr MainText kBatch{140, "Batch"};
inline constexpr MainText kTempFile{141, "Temp-File"};
inline constexpr MainText kMenuDefinition{142, "Menudefinition"};
inline constexpr MainText kGainTable{143, "Gaintable"};
inline constexpr MainText kTextFile{144, "Textfile"};
inline constexpr MainText kFileHasBeenChanged{146, "File has been changed! Exit anyway?"};
inline constexpr MainText kSearch{173, "Search"};
inline constexpr MainText kHelp{219, "Help"};
} // namespace text

namespace text2 {
inline constexpr SecondText kWarning{9, "Warning"};
inline constexpr SecondText kFile{15, "&File"};
inline constexpr SecondText kFileWasChanged{16, "File was changed!"};
inline constexpr SecondText kInfoAbout{17, "Info about"};
inline constexpr SecondText kReloadMenus{36, "Reload menus"};
inline constexpr SecondText kUndo{53, "Undo"};
inline constexpr SecondText kTextNotFound{133, "Text not found"};
inline constexpr SecondText kReplaceQuestion{134, "Replace?"};
inline constexpr SecondText kRunScript{137, "Run script"};
inline constexpr SecondText kCut{155, "Cut"};
inline constexpr SecondText kCopy{156, "Copy"};
inline constexpr SecondText kPaste{157, "Paste"};
inline constexpr SecondText kLongLine{
    221, "Line %s is longer than 126 characters; only its first 126 are saved. Save anyway?"};
inline constexpr SecondText kDiscardChanges{224, "Discard the changes to %s?"};
inline constexpr SecondText kUnsavedLost{215, "The changes made here and not saved will be lost."};
inline constexpr SecondText kNoPrinterPdf{184, "no printer. PDF?"};
inline constexpr SecondText kWrittenTo{189, "Written to %s"};
inline constexpr SecondText kProcedureNotRun{
    225, "Run script runs VBScript and JScript files. A procedure file runs in winQUMA32: save "
         "it in the configuration folder and start it from the Procedures menu or with KORDEL."};
inline constexpr SecondText kNoMainProgram{
    220, "Run script: no main program is running to run the script. Start winQUMA32 first."};
} // namespace text2

namespace proc {
inline constexpr ProcText kFileNotFound{9, " File not found:"};
inline constexpr ProcText kNoPrinter{19, " No printer installed"};
inline constexpr ProcText kErrorWriting{26, " Error writing file:"};
} // namespace proc

} // namespace editor
