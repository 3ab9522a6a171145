/*
 * Supplies the control's fixed texts by language: the captions and display messages, and the note
 * a tile shows while a lost site is waiting to be connected again. For the captions and messages,
 * a language id is first turned into a table number by stringTableOf, and controlString then picks
 * the text from that table. The retry note is chosen separately and knows two languages, English
 * and Japanese. The tables are constants, so nothing needs loading or locking.
 */
#include "control/MessageStrings.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "control/Velmora.h"

namespace velmora {

namespace {

// One language's texts. The entries of kTables are filled by position, so a new field or a changed
// order must be carried through every row. The views point at string literals, which live as long
// as the program, so controlString can return them without a copy.
struct StringTable {
    std::uint32_t language;
    std::string_view title;           // 1004
    std::string_view ok;              // 1000
    std::string_view cancel;          // 1001
    std::string_view displayFailed;   // 1002
    std::string_view noAcceleration;  // 1003
};

// Shared by the tables that have captions of their own but no translated messages, such as 1029
// and 1045, as well as by the English table 1033.
constexpr std::string_view kEnglishDisplayFailed =
    "Due to the problem in display device, you can't run program.";
constexpr std::string_view kEnglishNoAcceleration =
    "Can't use display acceleration function.\nIt will cause slow down the displaying speed or poor image "
    "quality.\n\nTo use display acceleration function, you need to install higher than Microsoft DirectX 7.0 "
    "version on your PC.";

// The language column holds table numbers, not always language ids: 7, 12, 16 and 19 are reached
// through the switch in stringTableOf, while the other rows are found under the language id
// itself. A new row therefore also needs its id in kOwnTableLanguages or a case in that switch, or
// lookups never arrive at it.
constexpr StringTable kTables[] = {
    {7, "Title", "OK", "Annulieren",
     "Folge den Anweisungen auf dem Bildschirm das Programm funktioniert nicht.",
     "Bildschirm geschwindigkeits funktion ist nicht vorhanden.\nDies wird die Ursache sein für die langsame "
     "Bildschirm geschwindigkeit und schlechte Bildqualität.\n\nUm die Bildschirm geschwindigkeits Funktion "
     "nutzen zu können brauchst Du Microsoft DirectX 7.0 version oder höher auf Deinem PC installieren."},
    {12, "Titre", "OK", "Annuler",
     "En raison de problem dans le dispositif d’affichage, vous ne pouvez pas utiliser le programme.",
     "Vous ne pouvez pas utiliser la fonction d’affichage d’accélération.\nIl fera ralentir la "
     "vitessed’affichage ou une mauvaise qualité de l’image.\n\nPour utiliser la function d’affichage "
     "d’acceleration, vous avez besoin d’installer la version Microsoft DIRECTX 7.0 sur votre PC."},
    {16, "Title", "OK", "Cancella",
     "Dovuto al problema nel meccanismo del display, non è possibile dare esecuzione al programma.",
     "Non è possibile usare il display con una velocità maggiore.\nCauserà un rallentamento nella velocità "
     "di "
     "visualizzazione oppure una scarsa qualità d’ immagine.\n\nPer usare una maggiore velocità nel display, "
     "è "
     "necessario installare una versione superiore di Microsoft DirectX 7.0 sul PC."},
    {19, "Aanduiding", "OK", "Annuleren", "Volg het advies in het display op, het programma werkt niet.",
     "Display acceleratie functie is niet beschikbaar.\nDit zal de oorzaak zijn van de trage display "
     "snelheid "
     "en slechte beeld qualiteit.\n\nOm de display acceleratie functie te kunnen gebruiken, moet je "
     "Microsoft "
     "DirectX 7.0 versie of hoger op je PC geïnstalleerd hebben."},
    {1028, "標題", "確定", "取消", "由於顯示裝置的問題,無法執行此程式.",
     "不要使用顯示加速功能.\n如此會降低顯示速度及差的影像品質.\n\n要使用影像加速功能則必須要安裝高於 "
     "Microsoft "
     "DirectX 7.0 版本在PC內."},
    {1029, "Nazev", "OK", "Zrus", kEnglishDisplayFailed, kEnglishNoAcceleration},
    {1030, "Title", "OK", "Cancel", kEnglishDisplayFailed, kEnglishNoAcceleration},
    {1032, "Τίτλος", "OK", "Ακύρωση",
     "Λόγω προβλήματος στη κάρτα γραφικών, δεν μπορείτε να εκτελέσετε το πρόγραμμα.",
     "Δε μπορεί να χρησιμοποιηθεί η επιτάχυνση γραφικών.\nΘα επιβραδυνθεί η ταχύτητα προβολής ή η ποιότητα "
     "εικόνας.\n\nΓια να χρησιμοποιήσετε την επιτάχυνση γραφικών, πρέπει να εγκαταστήσετε το Microsoft "
     "DirectX "
     "έκδοση 7.0 ή μεγαλύτερη στον Η/Υ."},
    {1033, "Title", "OK", "Cancel", kEnglishDisplayFailed, kEnglishNoAcceleration},
    {1041, "タイトル", "OK", "キャンセル", "ディスプレー装置に問題あり、プログラムが起動されません。",
     "ディスプレーの加速機能が使えません。\n映像の表示速度が遅くなったり、画質の劣化の恐れがあります。\n\n"
     "ディスプレー加速機能を使うためにはMicrosoft DirectX 7.0以上のバージョンを設置してください。"},
    {1042, "이름", "확인", "취소", "디스플레이 장치에 문제가 발생하여 프로그램을 실행할 수 없습니다.",
     "디스플레이 가속 기능을 사용할 수 없습니다.\n영상의 출력 속도가 느려지거나 영상의 화질이 저하될 수 "
     "있습니다.\n\n디스플레이 가속 기능을 사용하기 위해서는 디스플레이 장치가 Microsoft DirectX 7.0 이상을 "
     "지원해야 합니다."},
    {1045, "Nazwa", "OK", "Anuluj", kEnglishDisplayFailed, kEnglishNoAcceleration},
    {1048, "Titlu", "CONFIRMARE", "Renunță", kEnglishDisplayFailed, kEnglishNoAcceleration},
    {1049, "Название", "OK", "Отмена", "Запуск программы невозможен. Проверьте дисплей.",
     "Использование функции видео ускорение невозможно.\nЭто приведет к замедленному отображению или ухудшит "
     "качество картинки.\n\nДля использования функции видео ускорение Вам необходимо установить версию выше, "
     "чем Microsoft DirectX 7.0."},
    {1051, "Titulok", "OK", "Zrušiť", kEnglishDisplayFailed, kEnglishNoAcceleration},
    {1055, "Başlık", "Tamam", "İptal", "Görüntü Ünitesinde sorun olduğu için programı kullanamazsınız.",
     "Görüntü hızlandırma fonksiyonu kullanılamaz.\nBu görüntü hızında düşüşe, görüntü kalitesinde de "
     "bozulmalara sebep olacaktır.\n\nGörüntü hızlandırma fonksiyonunu kullanmak istiyorsanız, "
     "bilgisayarınıza "
     "Microsoft DirectX 7.0’dan daha ileri bir sürüm yüklemelisiniz."},
    {2052, "标题", "确定", "取消", "由于播放设备的问题，你不能运行此程序．",
     "不能使用快播功能．\n它将降低播放速度影响画质．\n\n使用快播功能，需要你的电脑上安装高于 Microsoft "
     "DirectX "
     "7.0的软件版本．"},
    {3082, "Título", "OK", "Cancelar",
     "Debido a un error en el dispositivo de visualización, no se puede arrancar el programa.",
     "No se puede usar la función aceleración.\nLa velocidad de visualización será menor o se producirá peor "
     "calidad de imagen.\n\nPara utilizar la función aceleración, debe instalar en su PC una versión "
     "superior "
     "de Microsoft DirectX 7.0."},
};

// Languages that read a table of their own, whether the library carries it or not.
constexpr std::array<std::uint32_t, 16> kOwnTableLanguages = {
    1028, 1029, 1030, 1032, 1033, 1035, 1041, 1042, 1045, 1048, 1049, 1051, 1054, 1055, 2052, 3082,
};

// The sentences a waiting tile can show. The first four name the cause and one of them is chosen;
// retrying is appended to whichever it was. Like the string tables these are filled by position,
// and two swapped texts would still compile.
struct RetryTexts {
    std::string_view channelClosed;    // 2, 12 and any other
    std::string_view noServerRunning;  // 8
    std::string_view timeout;          // 10
    std::string_view noResponse;       // 13
    std::string_view retrying;
};

constexpr RetryTexts kEnglishRetry{"Disconnected", "No remote site is running at this address.",
                                   "The connection timed out.", "The remote site does not respond.",
                                   "Trying again shortly."};
constexpr RetryTexts kJapaneseRetry{"切断", "このアドレスで動作しているリモートサイトはありません。",
                                    "接続がタイムアウトしました。", "リモートサイトが応答しません。",
                                    "まもなく再接続します。"};

}  // namespace

// Builds the note that awaitReconnect puts on a tile. A timeout in language 1033 gives "The
// connection timed out. Trying again shortly." Language 1041 reads the Japanese texts and every
// other id the English ones, even where kTables has a translation for the captions.
std::string retryTileText(std::uint32_t languageId, std::int32_t reason) {
    const RetryTexts& texts = languageId == 1041 ? kJapaneseRetry : kEnglishRetry;
    // Three reasons have a sentence of their own. The rest, among them
    // vlmDisconnectNetworkChannelClosed and vlmDisconnectSessionException, share the general text,
    // so an unknown reason still gives a usable note.
    const std::string_view why = reason == vlmDisconnectNoServerRunning     ? texts.noServerRunning
                                 : reason == vlmDisconnectTimeout           ? texts.timeout
                                 : reason == vlmDisconnectSessionNoResponse ? texts.noResponse
                                                                            : texts.channelClosed;
    // The first view is copied into a string because string views cannot be joined with +. The
    // caller gets a text of its own.
    return std::string(why) + " " + std::string(texts.retrying);
}

// Answers the number under which controlString searches kTables. 1031 gives 7, 1041 is listed and
// gives itself, and an id that is neither mapped nor listed, such as 2055, gives the English 1033.
// The mapped numbers are not accepted as input: 7 itself is not listed and also gives 1033.
std::uint32_t stringTableOf(std::uint32_t languageId) {
    switch (languageId) {
        case 1031:
            return 7;
        case 1036:
            return 12;
        case 1040:
            return 16;
        case 1043:
            return 19;
        default:
            break;
    }
    // The search is linear, so the order of the list does not matter. Being listed is enough to
    // keep the id, even if kTables has no row for it.
    return std::find(kOwnTableLanguages.begin(), kOwnTableLanguages.end(), languageId) !=
                   kOwnTableLanguages.end()
               ? languageId
               : 1033;
}

std::string_view controlString(std::uint32_t languageId, ControlString id) {
    const auto table = stringTableOf(languageId);
    const auto* found = std::find_if(std::begin(kTables), std::end(kTables),
                                     [table](const StringTable& entry) { return entry.language == table; });
    // Happens for ids such as 1035 and 1054, which are listed as having their own table but have
    // no row. They get an empty text and not the English one, so a caller must be ready for an
    // empty view.
    if (found == std::end(kTables))
        return {};
    switch (id) {
        case ControlString::Ok:
            return found->ok;
        case ControlString::Cancel:
            return found->cancel;
        case ControlString::DisplayFailed:
            return found->displayFailed;
        case ControlString::NoAcceleration:
            return found->noAcceleration;
        case ControlString::Title:
            return found->title;
    }
    // Reached when id holds a value outside the enumerators handled above; the answer is again an
    // empty view.
    return {};
}

}  // namespace velmora
