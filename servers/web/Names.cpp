/*
 * Checks names with ICU and computes the forms in which they are compared. A name is judged code
 * point by code point, then for sequences that would not show, and separately for its mix of
 * scripts. The key for look-alikes builds on the folded form: fold, take the confusable skeleton,
 * fold again. Calls share no state of their own; each spoof check opens its own ICU checker, which
 * is closed on return.
 */
#include "web/Names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <memory>

namespace quillo::web {

namespace {

struct SpoofCloser {
    void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// Invisible characters: a combining mark repeated on one base, and the like.
bool hasInvisibleRun(std::string_view name)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, SpoofCloser> checker(uspoof_open(&status));
    if (U_FAILURE(status))
        return false;
    uspoof_setChecks(checker.get(), USPOOF_INVISIBLE, &status);
    const int32_t result = uspoof_checkUTF8(checker.get(), name.data(), static_cast<int32_t>(name.size()), nullptr, &status);
    return U_SUCCESS(status) && (result & USPOOF_INVISIBLE) != 0;
}

// Gives null when ICU cannot open or configure a checker, so callers must test the result. `level`
// counts only when `checks` holds USPOOF_RESTRICTION_LEVEL: ICU's setter switches that check on by
// itself, so it must not run for a confusable checker.
std::unique_ptr<USpoofChecker, SpoofCloser> openChecker(int32_t checks, URestrictionLevel level = USPOOF_UNRESTRICTIVE)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, SpoofCloser> checker(uspoof_open(&status));
    if (U_FAILURE(status))
        return nullptr;
    uspoof_setChecks(checker.get(), checks, &status);
    if (checks & USPOOF_RESTRICTION_LEVEL)
        uspoof_setRestrictionLevel(checker.get(), level);
    return U_SUCCESS(status) ? std::move(checker) : nullptr;
}

} // namespace

std::string nameKey(std::string_view name)
{
    const std::string folded = foldName(name);
    auto checker = openChecker(USPOOF_CONFUSABLE);
    if (!checker)
        return folded;
    UErrorCode status = U_ZERO_ERROR;
    std::string skeleton(folded.size() * 2 + 16, '\0');
    int32_t length = uspoof_getSkeletonUTF8(checker.get(), 0, folded.data(), static_cast<int32_t>(folded.size()), skeleton.data(),
        static_cast<int32_t>(skeleton.size()), &status);
    // On overflow ICU still returns the full length it needs, so one retry is enough. For "anna"
    // the first buffer has 4 * 2 + 16 = 24 bytes. The extra byte in the retry leaves room for a
    // terminating NUL, and the resize below cuts the string to its real length.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        skeleton.assign(static_cast<std::size_t>(length) + 1, '\0');
        length = uspoof_getSkeletonUTF8(checker.get(), 0, folded.data(), static_cast<int32_t>(folded.size()), skeleton.data(),
            static_cast<int32_t>(skeleton.size()), &status);
    }
    if (U_FAILURE(status))
        return folded;
    skeleton.resize(static_cast<std::size_t>(length));
    // A skeleton may hold capitals again ("l" and "I" share one): fold it once more.
    return foldName(skeleton);
}

bool isSingleScriptName(std::string_view name)
{
    auto checker = openChecker(USPOOF_RESTRICTION_LEVEL, USPOOF_HIGHLY_RESTRICTIVE);
    if (!checker)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t result = uspoof_checkUTF8(checker.get(), name.data(), static_cast<int32_t>(name.size()), nullptr, &status);
    return U_SUCCESS(status) && (result & USPOOF_RESTRICTION_LEVEL) == 0;
}

bool isAcceptableName(std::string_view name)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past the whole sequence and gives a negative value for ill-formed UTF-8.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
        // Format characters include the zero-width joiner, so emoji sequences built with it are
        // refused too; an ordinary space has another type and passes.
        const int8_t type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR
            || type == U_SURROGATE || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR)
            return false;
    }
    return !hasInvisibleRun(name);
}

std::string foldName(std::string_view name)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_SUCCESS(status)) {
        // Folding can change the length of a name: "Straße" becomes "strasse".
        icu::UnicodeString folded = fold->normalize(
            icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))), status);
        if (U_SUCCESS(status)) {
            std::string out;
            folded.toUTF8String(out);
            return out;
        }
    }
    std::string out(name); // not expected; ASCII lower case then
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace quillo::web
