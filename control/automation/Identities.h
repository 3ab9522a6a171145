/*
 * Holds the COM names and GUIDs of the control and its data-object classes as compile-time text;
 * no code here parses or looks them up. The control's own identities are separate constants, while
 * each data-object class is one ClassIdentity record that keeps its names and identities together.
 * Everything is a view of a string literal, so nothing is allocated or owned, and the views stay
 * valid for the whole run of the program.
 */
#pragma once

#include <string_view>

// The control's COM identities, kept for documentation and so that hosts may create data
// objects by any of the names a COM host would use. Nothing is registered anywhere.
namespace velmora::identity {

// GUIDs are kept as text in the registry form, with braces and upper-case hex digits. A plain
// string_view comparison is exact, so the same GUID in lower case or without braces would not
// match.
inline constexpr std::string_view kTypeLibrary = "{B22C26A2-FCB0-4D31-BEB4-F6DE7E541DA7}";
inline constexpr std::string_view kControlClass = "{B08553C5-9E54-4241-9533-14950AD1CCFD}";
inline constexpr std::string_view kDispatchInterface = "{ED09D9D2-6B9B-4C87-A77B-AE8B2FF0CDFB}";
inline constexpr std::string_view kEventInterface = "{B73F6899-6FC0-49BE-ABEC-D17DFC0FA2DF}";
// The control has only this versioned ProgID, whereas a data-object class has one with and one
// without the version. Its first part is in capitals, unlike the Velmora prefix of the data
// objects, which matters to a comparison that respects case.
inline constexpr std::string_view kControlProgId = "VELMORA.VelmoraCtrl.1";

// One data-object class: its names and identities.
struct ClassIdentity {
    // The constants below fill these fields by position, and all six have the same type, so the
    // compiler accepts two swapped strings without complaint. Keep the field order and the
    // initialisers in step.
    std::string_view className;
    std::string_view interfaceName;
    // The iid names the interface and the clsid the class that is created; the two GUIDs look
    // alike and must stay in this order.
    std::string_view iid;
    std::string_view clsid;
    std::string_view progId;
    // The same name as progId without its version suffix: Velmora.ComCameraInfo.1 becomes
    // Velmora.ComCameraInfo.
    std::string_view versionIndependentProgId;
};

inline constexpr ClassIdentity kConnectionInfo{"ComConnectionInfo",
                                               "IComConnectionInfo",
                                               "{53168F1C-C47A-4C85-895B-B08501D355F5}",
                                               "{B4411592-0039-46D4-A46D-F00E5AA657F7}",
                                               "Velmora.ComConnectionInfo.1",
                                               "Velmora.ComConnectionInfo"};
inline constexpr ClassIdentity kRemoteSystemInfo{"ComRemoteSystemInfo",
                                                 "IComRemoteSystemInfo",
                                                 "{06D0D14D-7F67-4965-BCA7-F38C6434F09D}",
                                                 "{A9651912-29BE-464A-90AF-38017672CAE5}",
                                                 "Velmora.ComRemoteSystemInfo.1",
                                                 "Velmora.ComRemoteSystemInfo"};
inline constexpr ClassIdentity kCameraInfo{"ComCameraInfo",
                                           "IComCameraInfo",
                                           "{A73FCEC1-FF3E-4737-89A1-97DD53CB5727}",
                                           "{A8C4E6B7-45A1-433A-9407-A6E82D7AFA07}",
                                           "Velmora.ComCameraInfo.1",
                                           "Velmora.ComCameraInfo"};
inline constexpr ClassIdentity kDvrStatus{"ComDvrStatus",
                                          "IComDvrStatus",
                                          "{D3EB64DB-7201-4C1A-959E-DB6B085DE17C}",
                                          "{8B94A591-2F6E-4EEF-82D3-DFC4B1C65009}",
                                          "Velmora.ComDvrStatus.1",
                                          "Velmora.ComDvrStatus"};
// The ProgIDs leave out the Com that className carries, so a ProgID cannot be built from className
// by rule; take it from the record. From here on the interface names drop Com too, as in
// ITimeSlice against IComDvrStatus above.
inline constexpr ClassIdentity kTimeSlice{"ComTimeSlice",
                                          "ITimeSlice",
                                          "{F1CA5A3A-F1D2-403B-955E-86A87EE6B980}",
                                          "{803D7776-FDC8-46C9-8CDB-4756264B72C2}",
                                          "Velmora.TimeSlice.1",
                                          "Velmora.TimeSlice"};
inline constexpr ClassIdentity kEventInfo{"ComEventInfo",
                                          "IEventInfo",
                                          "{6814431E-4A42-4D1D-843C-90DD6B4A0EE6}",
                                          "{33196649-B543-489E-8DD4-25FA39BD5FF1}",
                                          "Velmora.ComEventInfo.1",
                                          "Velmora.ComEventInfo"};
inline constexpr ClassIdentity kTextInInfo{"ComTextInInfo",
                                           "ITextInInfo",
                                           "{D3C60697-4E1E-48FF-ACDB-B1EFB501B379}",
                                           "{30D5A1C3-C462-4BB9-90C8-824054FD35A6}",
                                           "Velmora.ComTextInInfo.1",
                                           "Velmora.ComTextInInfo"};
inline constexpr ClassIdentity kLocalStorageInfo{"ComLocalStorageInfo",
                                                 "ILocalStorageInfo",
                                                 "{25268218-0912-4239-B8EF-081A95AE6AF7}",
                                                 "{2D1B0067-6420-487F-8D07-44881441B7EE}",
                                                 "Velmora.ComLocalStorageInfo.1",
                                                 "Velmora.ComLocalStorageInfo"};
// No table here collects these records, so code that searches them by name has to list each
// constant itself.
inline constexpr ClassIdentity kRemoteStorageInfo{"ComRemoteStorageInfo",
                                                  "IRemoteStorageInfo",
                                                  "{85737698-166A-486E-AD27-C1110A646B48}",
                                                  "{4F41F6D7-0F9E-43FA-BF4B-ACA10C737144}",
                                                  "Velmora.ComRemoteStorageInfo.1",
                                                  "Velmora.ComRemoteStorageInfo"};

}  // namespace velmora::identity
