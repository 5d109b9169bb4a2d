// Every endpoint of quillo-web against the real service on loopback, on SQLite and PostgreSQL.
#include <chrono>
#include <regex>
#include <thread>
#include <set>

#include <gtest/gtest.h>

#include "WebTestServer.h"
#include "common/FormCodec.h"
#include "common/SecretFile.h"
#include "common/Token.h"
#include "support/process/ChildProcess.h"

namespace quillo::test {
namespace {

// Sends form posts to a running web service and checks the form-encoded replies, once per database
// backend. The fixture starts a server before each test, and its helpers sign requests with a
// user's token, so a test typically registers users, acts as them and reads the outcome back
// through another endpoint. Single values are looked up in the reply directly, while counted lists
// are turned into rows first. Some tests go round HTTP: they sign or check tokens with the secret
// from the server's file, or run the service's binary on the same database. Steps inside a test
// build on earlier ones, through stored ids, list order and room quotas, so they can't be
// reordered freely.
std::vector<form::CountedRow> listOf(const HttpReply& reply, const std::vector<std::string>& bases)
{
    // A row has one optional cell per entry of bases, in the same order, so callers index by
    // position: with { "id", "roomname" }, row[0] is the id and row[1] the name.
    return form::readCountedList(form::decode(reply.body).fields, bases);
}

// Asks for a single base, so the wanted value is row[0]. A cell that is missing becomes "<absent>"
// and not an empty string, which keeps a field the server left out distinct from one it sent
// empty.
std::vector<std::string> column(const HttpReply& reply, const std::string& base)
{
    std::vector<std::string> values;
    for (auto& row : listOf(reply, { base }))
        values.push_back(row[0].value_or("<absent>"));
    return values;
}

// The test parameter is the database backend. Tests assume that the server starts with the seeded
// Lobby as room 1 and without the users they register, since names such as "anna" come back in
// nearly all of them.
class WebEndpoints : public ::testing::TestWithParam<Backend> {
protected:
    // gtest builds a new fixture object and calls this before each test, so no test inherits
    // another's server. The backend check comes first because the server is started on that
    // backend.
    void SetUp() override
    {
        QUILLO_REQUIRE_BACKEND(GetParam());
        server = std::make_unique<WebTestServer>(GetParam());
    }

    // Adds no token. A test that calls this form directly sends an anonymous request, unless it
    // puts a token among the fields itself.
    HttpReply post(const std::string& path, const Form& fields) { return server->post(path, fields); }
    // Takes the fields by value, so appending the token leaves the caller's list alone. The token
    // says who is really asking; names in fields such as "owner" or "user" stay up to the caller,
    // which lets a test claim someone else's name with its own token.
    HttpReply as(const User& user, const std::string& path, Form fields)
    {
        fields.emplace_back("token", user.token);
        return post(path, fields);
    }
    // Returns the reply without checking it, so the same helper serves for rooms that should be
    // made and for those that should be refused.
    HttpReply createRoom(const User& user, const std::string& name, const std::string& description = "a room")
    {
        return as(user, "api/rooms/create",
            { { "type", "0" }, { "privacy", "0" }, { "owner", user.name }, { "description", description },
                { "roomname", name } });
    }
    // The two filters give three kinds of list: an owner with an empty word lists that owner's
    // rooms, a word searches the names of all rooms, and both empty lists every room.
    HttpReply rooms(const User& user, const std::string& owner, const std::string& word)
    {
        return as(user, "api/rooms", { { "owner", owner }, { "searchword", word } });
    }
    // An empty posting id makes the text a new posting on the wall; the id of an existing posting
    // makes it a comment on that one.
    HttpReply post(const User& user, const std::string& roomId, const std::string& text, const std::string& posting = "")
    {
        return as(user, "api/wall/add",
            { { "roomID", roomId }, { "roomname", "x" }, { "roomowner", "x" }, { "user", user.name }, { "nachrichtID", posting },
                { "nachricht", text } });
    }
    // The same choice as when writing: without a posting id the reply lists the wall's postings,
    // with one it lists the comments on that posting.
    HttpReply wall(const User& user, const std::string& roomId, const std::string& posting = "")
    {
        return as(user, "api/wall", { { "roomID", roomId }, { "nachrichtID", posting }, { "searchword", "" } });
    }
    // Searches the user's own list, so it finds a room under its owner only. The comparison is
    // exact, and a name that isn't there gives "", which the caller has to expect.
    std::string roomId(const User& user, const std::string& name)
    {
        for (auto& row : listOf(rooms(user, user.name, ""), { "id", "roomname" })) {
            if (row[1] == name)
                return *row[0];
        }
        return "";
    }

    // Lives as long as the fixture, which is one test. HealthAndMetrics replaces it with a server
    // started with further arguments.
    std::unique_ptr<WebTestServer> server;
};

TEST_P(WebEndpoints, ConfigurationDocumentNamesEveryEndpointAndEachAnswers)
{
    auto reply = server->http().get("xml/data.xml");
    ASSERT_EQ(reply.status, 200);
    EXPECT_NE(reply.headers["content-type"].find("xml"), std::string::npos);
    // These are the attribute names as the document spells them, odd spellings included. They are
    // searched for literally, so changing one here without the document makes the test fail.
    const std::vector<std::string> urls { "roomsURL", "logURL", "loadAllRoomsURL", "addRoomURL", "updateRoomURL", "deleteRoomURL",
        "deleteAllRoomURL", "searchURL", "searchProfileURL", "addDatabaseURL", "changeDatabaseURL", "addFriendDatabaseURL",
        "deleteFriendDatabaseURL", "contactsURL", "deleteUserDatabaseURL", "deleteUserFriendDatabaseURL", "addRoomWallMesaageURL",
        "deleteRoomWallMesaageURL", "loadRoomWallMesaageURL", "addBannUserURL", "deleteBannUserURL", "loadBannUserURL",
        "getBannUserURL" };
    std::set<std::string> seen;
    for (const auto& attribute : urls) {
        std::smatch match;
        // The leading whitespace in the pattern ties the match to a whole attribute name, not the
        // tail of a longer one, and the group takes everything up to the closing quote. A failed
        // match has to end the test here, because match[1] is read next.
        ASSERT_TRUE(std::regex_search(reply.body, match, std::regex("\\s" + attribute + "=\"([^\"]*)\""))) << attribute;
        const std::string url = match[1];
        // Also a precondition for the substr below, which cuts off as many characters as the
        // server's address has and leaves the relative path that post takes.
        ASSERT_TRUE(url.starts_with(server->url())) << attribute << " = " << url;
        seen.insert(url);
        // Every announced endpoint answers a form POST (without a token: refused, but answered).
        auto answer = post(url.substr(server->url().size()), { { "x", "1" } });
        // A refusal is still HTTP 200; what went wrong is told by the "status" field of the form
        // in the body. That is why tests look at the field and seldom at the HTTP code.
        EXPECT_EQ(answer.status, 200) << attribute;
        EXPECT_TRUE(answer.field("status").has_value()) << attribute << ": " << answer.body;
    }
    // The set drops repeats, so 23 attributes must yield 23 different URLs. Two operations sharing
    // one URL would leave 22.
    EXPECT_EQ(seen.size(), urls.size()) << "each operation has its own URL";
    EXPECT_NE(reply.body.find("rtmp=\"rtmp://127.0.0.1:1935/quillo\""), std::string::npos);
    // The search runs over the raw XML text, so it expects the link's ampersand in its escaped
    // form.
    EXPECT_NE(reply.body.find("downloadLink=\"https://example.org/get?quillo&amp;x=1\""), std::string::npos);
    for (const char* number : { "transitionTime", "bannertimer", "bannerrotator", "startIndex" })
        EXPECT_TRUE(std::regex_search(reply.body, std::regex(std::string("\\s") + number + "=\"[0-9]+\""))) << number;
}

TEST_P(WebEndpoints, RoomRecordOfSeededRoomOneAndRefusals)
{
    // Sent without a token: the room record can be read by anyone who knows the id.
    auto reply = post("connections/loadroom.php", { { "roomid", "1" } });
    EXPECT_EQ(reply.form("status"), "ok");
    EXPECT_EQ(reply.form("id"), "1");
    EXPECT_EQ(reply.form("type"), "0");
    EXPECT_FALSE(reply.form("owner").empty());
    EXPECT_FALSE(reply.form("roomname").empty());
    EXPECT_TRUE(reply.field("privacy").has_value());
    EXPECT_TRUE(reply.field("description").has_value());
    // An id that no room has, zero, a negative number, text that is no number and an empty value.
    // The test asks just that none of them is "ok" and leaves the exact status open.
    for (const char* id : { "999", "0", "-1", "abc", "" })
        EXPECT_NE(post("connections/loadroom.php", { { "roomid", id } }).form("status"), "ok") << id;

    // The seeded owner is reserved: nobody can log in as it or register its name.
    const std::string owner = reply.form("owner");
    EXPECT_NE(post("api/login", { { "pseudo", owner }, { "pass", "" }, { "peerID", "x" } }).form("status"), "ok");
    EXPECT_NE(post("api/login", { { "pseudo", owner }, { "pass", "!" }, { "peerID", "x" } }).form("status"), "ok");
    EXPECT_NE(post("api/register", { { "pseudo", owner }, { "pass", kPassword } }).form("status"), "ok");
}

TEST_P(WebEndpoints, RegisterThenLoginGivesIdAndToken)
{
    User anna = server->registerUser("anna");
    EXPECT_FALSE(anna.id.empty());
    EXPECT_FALSE(anna.token.empty());
    auto login = post("api/login", { { "pass", kPassword }, { "pseudo", "anna" }, { "peerID", "00:11:22:33:44:55" } });
    EXPECT_EQ(login.form("status"), "ok");
    EXPECT_EQ(login.form("id"), anna.id);
    // Reads the secret the running server signs with, so the test can check the token's signature
    // and claims itself and need not take the server's word for them.
    auto secret = loadOrCreateSecret(server->secretFile());
    auto claims = verifyToken(
        secret, login.form("token"), std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->id, anna.id);
    EXPECT_EQ(claims->username, "anna");
    auto lifetime = claims->expiry - std::chrono::system_clock::now();
    // The clock is read after the login, so the time left can't exceed what was granted. A token
    // issued for twelve hours and looked at one second later has 11:59:59 left and passes both
    // bounds; the spare hour is for slow runs.
    EXPECT_GT(lifetime, std::chrono::hours(11));
    EXPECT_LE(lifetime, std::chrono::hours(12));

    // The name is taken now, also in another case? No: names are exact, "Anna" is another user.
    EXPECT_NE(post("api/register", { { "pseudo", "anna" }, { "pass", "whatever" } }).form("status"), "ok");
    // Refusals look the same whatever the reason.
    auto wrongPassword = post("api/login", { { "pass", "wrong" }, { "pseudo", "anna" }, { "peerID", "p" } });
    auto unknownUser = post("api/login", { { "pass", kPassword }, { "pseudo", "nobody" }, { "peerID", "p" } });
    auto missing = post("api/login", { { "pseudo", "anna" } });
    EXPECT_NE(wrongPassword.form("status"), "ok");
    // Compares the whole body and not just the status, so an extra field or a different message
    // that tells a known name from an unknown one would show up.
    EXPECT_EQ(wrongPassword.body, unknownUser.body);
    EXPECT_EQ(wrongPassword.body, missing.body);
    EXPECT_FALSE(wrongPassword.field("token"));
    // Registration checks its input.
    EXPECT_EQ(post("api/register", { { "pseudo", "abc" }, { "pass", kPassword } }).form("status"), "invalid");
    EXPECT_EQ(post("api/register", { { "pseudo", "with\nnewline" }, { "pass", kPassword } }).form("status"), "invalid");
    // The name is acceptable here, so the refusal must come from the three-letter password. In the
    // first check of this group it is the other way round: the password is good and "abc" is the
    // name.
    EXPECT_EQ(post("api/register", { { "pseudo", "shortpass" }, { "pass", "abc" } }).form("status"), "invalid");
}

TEST_P(WebEndpoints, RoomListsAreCountedListsOfZeroOneAndMany)
{
    User anna = server->registerUser("anna");
    User ben = server->registerUser("benno");
    auto mine = rooms(anna, "anna", "");
    EXPECT_EQ(mine.form("status"), "ok");
    // "cant" carries the number of rows in the reply. An empty list is a success with count 0, not
    // a refusal.
    EXPECT_EQ(mine.form("cant"), "0");

    ASSERT_EQ(createRoom(anna, "Anna's Kitchen", "cooking").form("status"), "ok");
    mine = rooms(anna, "anna", "");
    ASSERT_EQ(mine.form("cant"), "1");
    auto entry = listOf(mine, { "id", "type", "privacy", "owner", "description", "roomname" }).at(0);
    // The fallback is the very value that must not appear, so a missing id fails just as the
    // Lobby's id would.
    EXPECT_NE(entry[0].value_or("1"), "1");
    EXPECT_EQ(entry[1], "0");
    EXPECT_EQ(entry[2], "0");
    EXPECT_EQ(entry[3], "anna");
    EXPECT_EQ(entry[4], "cooking");
    EXPECT_EQ(entry[5], "Anna's Kitchen");

    ASSERT_EQ(createRoom(ben, "Garage").form("status"), "ok");
    ASSERT_EQ(createRoom(ben, "Music").form("status"), "ok");
    auto all = rooms(anna, "", "");
    // Rows come in the order the rooms were made, with the seeded Lobby first, whoever owns them.
    // Other tests rely on this order when they take the first or last row.
    EXPECT_EQ(column(all, "roomname"), (std::vector<std::string> { "Lobby", "Anna's Kitchen", "Garage", "Music" }));
    EXPECT_EQ(column(all, "id").front(), "1");
    // A search matches names case-insensitively, whoever owns them.
    EXPECT_EQ(column(rooms(anna, "anna", "gAr"), "roomname"), (std::vector<std::string> { "Garage" }));
    EXPECT_EQ(rooms(anna, "anna", "zzz").form("cant"), "0");
    // Another user's rooms are not asked for with one's own token.
    EXPECT_NE(rooms(anna, "benno", "").form("status"), "ok");
}

TEST_P(WebEndpoints, RoomCreationStatusesAndDeletionByOwnerOnly)
{
    User anna = server->registerUser("anna");
    User ben = server->registerUser("benno");
    // Written out because createRoom sends 0 for both type and privacy, and a server that ignored
    // the fields and stored 0 would then go unnoticed.
    auto created = as(anna, "api/rooms/create",
        { { "type", "7" }, { "privacy", "3" }, { "owner", "anna" }, { "description", "d" }, { "roomname", "One" } });
    EXPECT_EQ(created.form("status"), "ok");
    EXPECT_EQ(created.form("roomname"), "One");
    auto entry = listOf(rooms(anna, "anna", ""), { "type", "privacy" }).at(0);
    EXPECT_EQ(entry[0], "7") << "the form's type is kept";
    EXPECT_EQ(entry[1], "3") << "the form's privacy is kept";

    // Room names are unique across all owners: Ben has no room yet, and the clash is with Anna's.
    // The reply repeats the requested name even when it refuses.
    auto clash = createRoom(ben, "One");
    EXPECT_EQ(clash.form("status"), "roomda");
    EXPECT_EQ(clash.form("roomname"), "One");
    EXPECT_EQ(createRoom(ben, "Lobby").form("status"), "roomda");
    EXPECT_EQ(createRoom(anna, "Two").form("status"), "ok");
    EXPECT_EQ(createRoom(anna, "Three").form("status"), "ok");
    // One, Two and Three fill the quota of three rooms per user. The fourth gets "ko", a different
    // status from the "roomda" of a name that is taken.
    auto quota = createRoom(anna, "Four");
    EXPECT_EQ(quota.form("status"), "ko");
    EXPECT_EQ(quota.form("roomname"), "Four");

    // Deletion names the room by owner and name; only the owner may.
    auto byOther = as(ben, "api/rooms/delete",
        { { "type", "0" }, { "privacy", "owner" }, { "owner", "benno" }, { "description", "" }, { "roomname", "One" } });
    EXPECT_NE(byOther.form("status"), "ok");
    // The request above named Ben as owner of a room that isn't his. This one names the right
    // owner but carries Ben's token, so it fails only if the server goes by the token and not by
    // the form.
    auto claimingOwner = as(ben, "api/rooms/delete", { { "owner", "anna" }, { "roomname", "One" } });
    EXPECT_NE(claimingOwner.form("status"), "ok");
    // A refused status alone would not show that nothing was deleted; the count of three does.
    EXPECT_EQ(rooms(anna, "anna", "").form("cant"), "3");
    auto deleted = as(anna, "api/rooms/delete",
        { { "type", "0" }, { "privacy", "owner" }, { "owner", "anna" }, { "description", "d" }, { "roomname", "One" } });
    EXPECT_EQ(deleted.form("status"), "ok");
    EXPECT_EQ(column(rooms(anna, "anna", ""), "roomname"), (std::vector<std::string> { "Two", "Three" }));
    EXPECT_EQ(createRoom(anna, "Four").form("status"), "ok") << "a deleted room frees its quota slot";
    EXPECT_NE(as(anna, "api/rooms/delete", { { "owner", "anna" }, { "roomname", "Lobby" } }).form("status"), "ok");

    // Update and delete-all (announced, though no client request uses them today).
    EXPECT_EQ(as(anna, "api/rooms/update",
                  { { "owner", "anna" }, { "roomname", "Two" }, { "type", "1" }, { "privacy", "2" }, { "description", "new" } })
                  .form("status"),
        "ok");
    // Row 0 is "Two", since the list is in creation order and "One" has been deleted.
    EXPECT_EQ(listOf(rooms(anna, "anna", ""), { "description" }).at(0)[0], "new");
    EXPECT_EQ(as(anna, "api/rooms/delete-all", { { "owner", "anna" } }).form("status"), "ok");
    EXPECT_EQ(rooms(anna, "anna", "").form("cant"), "0");
    // Deleting all of Anna's rooms must stop at her own: the Lobby's record is still there.
    EXPECT_EQ(post("connections/loadroom.php", { { "roomid", "1" } }).form("status"), "ok");
}

TEST_P(WebEndpoints, WallPostingsNewestFirstCommentsOldestFirst)
{
    User anna = server->registerUser("anna");
    User ben = server->registerUser("benno");
    User carl = server->registerUser("carl");
    ASSERT_EQ(createRoom(anna, "Annas").form("status"), "ok");
    const std::string room = roomId(anna, "Annas");

    EXPECT_EQ(wall(ben, room).form("cant"), "0");
    ASSERT_EQ(post(ben, room, "first").form("status"), "ok");
    auto one = wall(ben, room);
    ASSERT_EQ(one.form("cant"), "1");
    // The checks below use the positions in this list: 0 is the posting's id, 5 its text, 8 its
    // number of comments.
    auto firstRow = listOf(
        one, { "nachrichtID", "user", "roomID", "roomname", "roomowner", "nachricht", "time", "messageart", "totalcomments" })
                        .at(0);
    EXPECT_EQ(firstRow[1], "benno");
    EXPECT_EQ(firstRow[2], room);
    // The post helper sent "x" as both room name and owner, so these values come from the stored
    // room and not from the form.
    EXPECT_EQ(firstRow[3], "Annas");
    EXPECT_EQ(firstRow[4], "anna");
    EXPECT_EQ(firstRow[5], "first");
    // The exact time can't be known in advance, so just the shape is matched, to the minute, as in
    // "2024-01-31 09:05". regex_match has to cover the whole value, so trailing seconds would
    // fail.
    EXPECT_TRUE(std::regex_match(firstRow[6].value_or(""), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)"))) << *firstRow[6];
    EXPECT_EQ(firstRow[7], "0");
    EXPECT_EQ(firstRow[8], "0");
    // Kept for the rest of the test: it is the parent of the two comments, and it is asked for
    // again once the posting has been deleted.
    const std::string first = *firstRow[0];

    ASSERT_EQ(post(carl, room, "second").form("status"), "ok");
    ASSERT_EQ(post(anna, room, "third").form("status"), "ok");
    ASSERT_EQ(post(carl, room, "c1", first).form("status"), "ok");
    ASSERT_EQ(post(anna, room, "c2", first).form("status"), "ok");
    EXPECT_EQ(column(wall(ben, room), "nachricht"), (std::vector<std::string> { "third", "second", "first" }));
    // Comments don't appear among the postings but are counted on their parent. The newest posting
    // comes first, so the two comments on "first" show up in the last place.
    EXPECT_EQ(column(wall(ben, room), "totalcomments"), (std::vector<std::string> { "0", "0", "2" }));
    auto comments = wall(ben, room, first);
    EXPECT_EQ(column(comments, "nachricht"), (std::vector<std::string> { "c1", "c2" }));
    EXPECT_EQ(column(comments, "messageart"), (std::vector<std::string> { "1", "1" }));
    EXPECT_EQ(column(comments, "user"), (std::vector<std::string> { "carl", "anna" }));
    EXPECT_EQ(wall(ben, "1").form("cant"), "0") << "walls are per room";

    // Refusals: no such room, comment on a comment, empty text, someone else as author.
    EXPECT_NE(post(ben, "999", "x").form("status"), "ok");
    // The id belongs to "c1", itself a comment, so this would open a second level. Comments go one
    // level deep.
    EXPECT_NE(post(ben, room, "x", column(comments, "nachrichtID").front()).form("status"), "ok");
    EXPECT_NE(post(ben, room, "").form("status"), "ok");
    EXPECT_NE(as(ben, "api/wall/add", { { "roomID", room }, { "user", "carl" }, { "nachrichtID", "" }, { "nachricht", "x" } })
                  .form("status"),
        "ok");
    // Still the three postings from before, so neither the empty text nor the one under carl's
    // name ended up on the wall.
    EXPECT_EQ(wall(ben, room).form("cant"), "3");

    // Deletion: author or room owner only; a posting takes its comments along.
    auto ids = column(wall(ben, room), "nachrichtID"); // third, second, first
    // Names the true room owner whoever calls, so the outcome must depend on the token and not on
    // the "roomowner" field.
    auto del = [&](const User& user, const std::string& id) {
        return as(user, "api/wall/delete",
            { { "roomID", room }, { "roomowner", "anna" }, { "nachrichtID", id }, { "nachricht", "" }, { "messageart", "0" } });
    };
    // The ids were read before the first deletion, so the indexes keep their meaning as postings
    // go: ids[1] is carl's "second" and ids[2] is benno's "first".
    EXPECT_NE(del(ben, ids[1]).form("status"), "ok") << "ben is neither author nor owner of carl's posting";
    EXPECT_EQ(del(carl, ids[1]).form("status"), "ok") << "the author may";
    EXPECT_EQ(del(anna, ids[2]).form("status"), "ok") << "the room's owner may";
    EXPECT_EQ(column(wall(ben, room), "nachricht"), (std::vector<std::string> { "third" }));
    // The comments c1 and c2 were written by other people, yet they go with the posting they
    // belong to.
    EXPECT_EQ(wall(ben, room, first).form("cant"), "0");
    EXPECT_NE(del(anna, ids[2]).form("status"), "ok") << "already gone";
}

TEST_P(WebEndpoints, ContactsAndUserSearch)
{
    User anna = server->registerUser("anna", "aa:aa");
    server->registerUser("Benedikt", "bb:bb");
    server->registerUser("benjamin", "cc:cc");
    // Sends a new request on each call, so every use sees the effect of the changes made just
    // before it.
    auto contacts = [&] { return as(anna, "api/contacts", { { "pseudo", "anna" } }); };
    EXPECT_EQ(contacts().form("cant"), "0");

    auto added = as(anna, "api/contacts/add", { { "user", "anna" }, { "friend", "benjamin" } });
    EXPECT_EQ(added.form("status"), "ok");
    EXPECT_EQ(added.form("friend"), "benjamin");
    // Adding a contact twice is refused and not silently accepted, but the reply still names the
    // friend the request was about.
    auto again = as(anna, "api/contacts/add", { { "user", "anna" }, { "friend", "benjamin" } });
    EXPECT_NE(again.form("status"), "ok");
    EXPECT_EQ(again.form("friend"), "benjamin");
    EXPECT_NE(as(anna, "api/contacts/add", { { "user", "anna" }, { "friend", "ghost" } }).form("status"), "ok");
    EXPECT_NE(as(anna, "api/contacts/add", { { "user", "anna" }, { "friend", "anna" } }).form("status"), "ok");
    ASSERT_EQ(as(anna, "api/contacts/add", { { "user", "anna" }, { "friend", "Benedikt" } }).form("status"), "ok");
    auto list = listOf(contacts(), { "friend", "PeerID" });
    ASSERT_EQ(list.size(), 2u);
    // benjamin was added first, yet Benedikt leads: the list does not follow the order of adding.
    EXPECT_EQ(list[0][0], "Benedikt");
    EXPECT_EQ(list[0][1], "bb:bb");
    EXPECT_EQ(list[1][0], "benjamin");

    auto removed = as(anna, "api/contacts/delete", { { "user", "anna" }, { "friend", "benjamin" } });
    EXPECT_EQ(removed.form("status"), "ok");
    EXPECT_EQ(column(contacts(), "friend"), (std::vector<std::string> { "Benedikt" }));
    // Deleting a contact that is no longer there is a refusal, whereas the delete-all below simply
    // succeeds and leaves an empty list.
    EXPECT_NE(as(anna, "api/contacts/delete", { { "user", "anna" }, { "friend", "benjamin" } }).form("status"), "ok");
    EXPECT_EQ(as(anna, "api/contacts/delete-all", { { "user", "anna" } }).form("status"), "ok");
    EXPECT_EQ(contacts().form("cant"), "0");

    auto search = as(anna, "api/users/search", { { "searchword", "BEN" } });
    EXPECT_EQ(search.form("status"), "ok");
    EXPECT_EQ(column(search, "pseudo"), (std::vector<std::string> { "Benedikt", "benjamin" }));
    EXPECT_EQ(column(search, "PeerID"), (std::vector<std::string> { "bb:bb", "cc:cc" }));
    // Neither user has filled in a profile. The expected cells hold empty strings, not missing
    // values, so the server has to send both fields even when there is nothing in them.
    EXPECT_EQ(listOf(search, { "realname", "adr" }).at(0), (form::CountedRow { "", "" }));
    EXPECT_EQ(as(anna, "api/users/search", { { "searchword", "nobody-like-this" } }).form("cant"), "0");
    EXPECT_EQ(as(anna, "api/users/search", { { "searchword", "quillo" } }).form("cant"), "0")
        << "the reserved owner is not found";
}

TEST_P(WebEndpoints, UserSearchCapsItsHits)
{
    User anna = server->registerUser("anna");
    // Accounts made with the admin command, a dozen at a time: quicker than 60 registrations.
    std::string script;
    // Builds one shell script that starts zed0 to zed59 in the background. After i = 11, 23, 35,
    // 47 and 59 the remainder is 11 and a "wait" goes in, so no more than twelve processes run
    // together. The password reaches each command on standard input.
    for (int i = 0; i < 60; ++i) {
        script += std::string("echo password | ") + QUILLO_WEB_BINARY + " add-user --db '" + server->databaseUrl() + "' zed"
            + std::to_string(i) + " > /dev/null & " + (i % 12 == 11 ? "wait; " : "");
    }
    // The closing wait does nothing for 60 accounts, as the last group has already been waited
    // for. It matters if the count stops being a multiple of twelve, since the search must not
    // start while accounts are still being made.
    ASSERT_EQ(test::runToEnd({ "bash", "-c", script + "wait" }).code, 0);
    auto search = as(anna, "api/users/search", { { "searchword", "zed" } });
    // All 60 names match, and "cant" is 50: it counts the rows sent, not the matches found.
    EXPECT_EQ(search.form("cant"), "50");
}

TEST_P(WebEndpoints, BansAndTheCheckByDevice)
{
    User anna = server->registerUser("anna", "aa:aa");
    User ben = server->registerUser("benno", "bb:bb");
    User carl = server->registerUser("carl", "cc:cc");
    auto added = as(anna, "api/bans/add", { { "pseudo", "anna" }, { "bannuser", "benno" }, { "PeerID", "bb:bb" } });
    EXPECT_EQ(added.form("status"), "ok");
    EXPECT_EQ(added.form("bannuser"), "benno");
    auto again = as(anna, "api/bans/add", { { "pseudo", "anna" }, { "bannuser", "benno" }, { "PeerID", "bb:bb" } });
    EXPECT_NE(again.form("status"), "ok");
    EXPECT_EQ(again.form("bannuser"), "benno");
    // A second ban in the other direction puts Anna on both sides, which the device check below
    // needs.
    ASSERT_EQ(
        as(carl, "api/bans/add", { { "pseudo", "carl" }, { "bannuser", "anna" }, { "PeerID", "aa:aa" } }).form("status"), "ok");

    auto list = listOf(as(anna, "api/bans", { { "pseudo", "anna" } }), { "bannuser", "PeerID" });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (form::CountedRow { "benno", "bb:bb" }));

    // The menu bar asks with the device's PeerID only.
    auto check = [&](const User& user, const std::string& peer) { return as(user, "api/bans/check", { { "PeerID", peer } }); };
    // The check returns bans on either side of the device's user. For Anna that is her own ban on
    // benno and carl's ban on her, given as pairs of banned user and banner; for benno's device it
    // is just the first of these.
    auto forAnna = listOf(check(anna, "aa:aa"), { "bannuser", "banner" });
    EXPECT_EQ(forAnna, (std::vector<form::CountedRow> { { "benno", "anna" }, { "anna", "carl" } }));
    auto forBen = listOf(check(ben, "bb:bb"), { "bannuser", "banner" });
    EXPECT_EQ(forBen, (std::vector<form::CountedRow> { { "benno", "anna" } }));
    EXPECT_EQ(check(ben, "unknown-device").form("cant"), "0");
    // An empty device id has to match nobody, because an account can be left without one, as
    // "dora" in the next test is.
    EXPECT_EQ(check(ben, "").form("cant"), "0");

    EXPECT_EQ(as(anna, "api/bans/delete", { { "pseudo", "anna" }, { "bannuser", "benno" } }).form("status"), "ok");
    EXPECT_EQ(as(anna, "api/bans", { { "pseudo", "anna" } }).form("cant"), "0");
    EXPECT_NE(as(anna, "api/bans/delete", { { "pseudo", "anna" }, { "bannuser", "benno" } }).form("status"), "ok");
    EXPECT_EQ(check(ben, "bb:bb").form("cant"), "0");
}

TEST_P(WebEndpoints, BanMarksAndDeviceIdsAreTheServersOwn)
{
    User anna = server->registerUser("anna", "aa:aa");
    server->registerUser("benno", "bb:bb");
    User carl = server->registerUser("carl", "cc:cc");
    // Anna names Carl's device: the mark still goes on the device Benno logged in from.
    ASSERT_EQ(
        as(anna, "api/bans/add", { { "pseudo", "anna" }, { "bannuser", "benno" }, { "PeerID", "cc:cc" } }).form("status"), "ok");
    EXPECT_EQ(listOf(as(anna, "api/bans", { { "pseudo", "anna" } }), { "bannuser", "PeerID" }),
        (std::vector<form::CountedRow> { { "benno", "bb:bb" } }));
    EXPECT_EQ(as(carl, "api/bans/check", { { "PeerID", "cc:cc" } }).form("cant"), "0");

    // The answer counts only if the search finds exactly one user. Anything else gives "?", which
    // stays distinct from the empty string of an account that has no device id stored.
    auto deviceOf = [&](const std::string& name) {
        auto hits = listOf(as(anna, "api/users/search", { { "searchword", name } }), { "pseudo", "PeerID" });
        return hits.size() == 1 ? hits[0][1].value_or("?") : std::string("?");
    };
    // A line break, a terminal escape sequence, 65 characters, a space and a non-ASCII letter. The
    // login itself succeeds each time; the bad id is dropped and the one stored before stays.
    for (const std::string& bad :
        std::vector<std::string> { "cc:cc\nbenno", "x\x1b[2J", std::string(65, 'a'), "dd dd", "\xc3\xa9" }) {
        EXPECT_EQ(
            server->post("api/login", { { "pseudo", "carl" }, { "pass", kPassword }, { "peerID", bad } }).form("status"), "ok");
        EXPECT_EQ(deviceOf("carl"), "cc:cc") << "not stored: " << bad;
    }
    // The counterpart to the loop above: a well-formed id does replace the old one, so "cc:cc" did
    // not survive merely because logins never store anything.
    EXPECT_EQ(server->post("api/login", { { "pseudo", "carl" }, { "pass", kPassword }, { "peerID", "A4-5E-60-D1-22-0F" } })
                  .form("status"),
        "ok");
    EXPECT_EQ(deviceOf("carl"), "A4-5E-60-D1-22-0F");
    // At registration there is no earlier id to fall back on, so a bad one leaves the field empty
    // while the account is still made.
    User dora = server->registerUser("dora", "dd:dd\r\nbenno");
    EXPECT_EQ(deviceOf("dora"), "");
}

TEST_P(WebEndpoints, LookAlikeNamesAreRefused)
{
    server->registerUser("alice");
    auto registration = [&](const std::string& name) {
        return post("api/register", { { "pseudo", name }, { "pass", kPassword } }).form("status");
    };
    // Pairs a name with the status it must get. "exists" means it folds to the registered "alice",
    // through case or character width; "invalid" means it holds characters no name may have; the
    // last two show that ordinary accented and Japanese names pass. Some literals are split
    // because a \x escape swallows every hex digit after it: in "\x8d" followed by "ce", the
    // letters c and e would otherwise become part of the escape.
    const std::vector<std::pair<std::string, std::string>> names {
        { "ALICE", "exists" },
        { "\xef\xbd\x81lice", "exists" }, // full-width a
        { "alice\xe2\x80\x8b", "invalid" }, // zero-width space
        { "ali\xe2\x80\x8d"
          "ce",
            "invalid" }, // zero-width joiner
        { "\xe2\x80\xae"
          "ecila",
            "invalid" }, // right-to-left override
        { "ali\xc2\x85"
          "ce",
            "invalid" }, // C1 control
        { "alic\xcc\x81\xcc\x81", "invalid" }, // one accent twice
        { "Jos\xc3\xa9 Mar\xc3\xad"
          "a",
            "ok" },
        { "\xe5\xb1\xb1\xe7\x94\xb0\xe5\xa4\xaa\xe9\x83\x8e", "ok" },
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(registration(name), expected) << name;

    User owner = server->registerUser("roomowner");
    // Sends no type, privacy or description. "Kitchen" below is accepted like this, so the
    // refusals come from the name and not from the absent fields.
    auto create = [&](const std::string& roomname) {
        return as(owner, "api/rooms/create", { { "owner", "roomowner" }, { "roomname", roomname } }).form("status");
    };
    EXPECT_EQ(create("Lobby\xe2\x80\x8b"), "invalid");
    // Room names fold the same way as user names, so a change of case or width does not get round
    // the seeded room's name.
    EXPECT_EQ(create("LOBBY"), "roomda");
    EXPECT_EQ(create("\xef\xbc\xac"
                     "obby"),
        "roomda"); // full-width L
    EXPECT_EQ(create("Kitchen"), "ok");
}

TEST_P(WebEndpoints, ProfileChangeLookupAndAccountDeletion)
{
    User anna = server->registerUser("anna");
    auto changed = as(anna, "api/profile/change",
        { { "pseudo", "anna" }, { "pass", "new password" }, { "realname", "Anna A." }, { "tel", "123" },
            { "adr", "Main St 1" } });
    EXPECT_EQ(changed.form("status"), "ok");
    auto profile = as(anna, "api/profile", { { "pseudo", "anna" } });
    EXPECT_EQ(profile.form("status"), "ok");
    EXPECT_EQ(profile.form("pseudo"), "anna");
    EXPECT_EQ(profile.form("realname"), "Anna A.");
    EXPECT_EQ(profile.form("tel"), "123");
    EXPECT_EQ(profile.form("adr"), "Main St 1");
    EXPECT_NE(post("api/login", { { "pseudo", "anna" }, { "pass", kPassword } }).form("status"), "ok");
    // No "peerID" is sent here and the login still succeeds, so the field is optional.
    EXPECT_EQ(post("api/login", { { "pseudo", "anna" }, { "pass", "new password" } }).form("status"), "ok");

    ASSERT_EQ(createRoom(anna, "Doomed").form("status"), "ok");
    EXPECT_EQ(as(anna, "api/account/delete", { { "pseudo", "anna" } }).form("status"), "ok");
    EXPECT_NE(post("api/login", { { "pseudo", "anna" }, { "pass", "new password" } }).form("status"), "ok");
    EXPECT_NE(as(anna, "api/profile", { { "pseudo", "anna" } }).form("status"), "ok") << "the token died with the account";
    // Takes the freed name again on purpose. The old token carries the right name once more, so it
    // is its user id, which differs from the new account's, that must get it refused.
    User other = server->registerUser("anna");
    EXPECT_NE(other.id, anna.id);
    EXPECT_NE(as(anna, "api/profile", { { "pseudo", "anna" } }).form("status"), "ok")
        << "an old token does not fit a new account";
    // Lists all rooms, and the single one left is the Lobby. "Doomed" would have made it two.
    EXPECT_EQ(rooms(other, "", "").form("cant"), "1") << "the account's rooms went with it";
}

TEST_P(WebEndpoints, WritesWithBadTokensChangeNothing)
{
    User anna = server->registerUser("anna");
    User ben = server->registerUser("benno");
    auto secret = loadOrCreateSecret(server->secretFile());
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    // A key of the right kind but not the server's. The token made with it is well formed and
    // names the right user, so nothing but its signature can give it away.
    std::vector<unsigned char> otherSecret(32, 7);
    // Most entries spoil one thing and leave the rest right: the expired token has the true
    // secret, id and name but ended a second ago, and "wrong id" joins Ben's id to Anna's name.
    // Ben's own token is valid but belongs to someone other than the "anna" named in the requests.
    // std::nullopt leaves the field out altogether, unlike "". The tampered one swaps the last two
    // characters for "AA", or for "BB" if they were "AA" already, so that it always differs from
    // the original.
    const std::vector<std::pair<std::string, std::optional<std::string>>> tokens {
        { "missing", std::nullopt },
        { "empty", "" },
        { "garbage", "not-a-token" },
        { "forged", makeToken(otherSecret, anna.id, "anna", now + std::chrono::hours(1)) },
        { "expired", makeToken(secret, anna.id, "anna", now - std::chrono::seconds(1)) },
        { "wrong id", makeToken(secret, ben.id, "anna", now + std::chrono::hours(1)) },
        { "other user's", ben.token },
        { "tampered", anna.token.substr(0, anna.token.size() - 2) + (anna.token.ends_with("AA") ? "BB" : "AA") },
    };
    // The room and posting are made with the good token first, so that the bad requests have
    // something real to delete.
    ASSERT_EQ(createRoom(anna, "Kept").form("status"), "ok");
    const std::string room = roomId(anna, "Kept");
    ASSERT_EQ(post(anna, room, "kept posting").form("status"), "ok");
    const std::string posting = column(wall(anna, room), "nachrichtID").at(0);

    for (const auto& [label, token] : tokens) {
        // The token is copied from the structured binding into a variable of the lambda's own, and
        // the fields come by value, so appending to them changes nothing outside.
        auto send = [&, token = token](const std::string& path, Form fields) {
            if (token)
                fields.emplace_back("token", *token);
            auto reply = post(path, fields);
            EXPECT_NE(reply.form("status"), "ok") << label << " token on " << path << ": " << reply.body;
        };
        send("api/rooms/create",
            { { "type", "0" }, { "privacy", "0" }, { "owner", "anna" }, { "description", "d" }, { "roomname", "Bad" } });
        send("api/rooms/delete", { { "owner", "anna" }, { "roomname", "Kept" } });
        send("api/wall/add", { { "roomID", room }, { "user", "anna" }, { "nachrichtID", "" }, { "nachricht", "bad" } });
        send("api/wall/delete", { { "roomID", room }, { "nachrichtID", posting } });
        send("api/contacts/add", { { "user", "anna" }, { "friend", "benno" } });
        send("api/bans/add", { { "pseudo", "anna" }, { "bannuser", "benno" }, { "PeerID", "x" } });
        send("api/profile/change", { { "pseudo", "anna" }, { "pass", "hijacked" }, { "realname", "x" } });
        send("api/account/delete", { { "pseudo", "anna" } });
        send("api/contacts", { { "pseudo", "anna" } });
    }
    // The refused statuses are not enough, so the state is read back for each kind of write: no
    // "Bad" room and "Kept" still there, one posting, no contacts, no bans and an empty real name.
    // The final login with the first password shows that neither the password nor the account was
    // touched.
    EXPECT_EQ(column(rooms(anna, "anna", ""), "roomname"), (std::vector<std::string> { "Kept" }));
    EXPECT_EQ(column(wall(anna, room), "nachricht"), (std::vector<std::string> { "kept posting" }));
    EXPECT_EQ(as(anna, "api/contacts", { { "pseudo", "anna" } }).form("cant"), "0");
    EXPECT_EQ(as(anna, "api/bans", { { "pseudo", "anna" } }).form("cant"), "0");
    EXPECT_EQ(as(anna, "api/profile", { { "pseudo", "anna" } }).form("realname"), "");
    EXPECT_EQ(post("api/login", { { "pseudo", "anna" }, { "pass", kPassword } }).form("status"), "ok");
}

TEST_P(WebEndpoints, AwkwardTextsRoundTripExactly)
{
    // Each text strains a different layer: quotes, the separators and escapes of form encoding,
    // SQL syntax, UTF-8 beyond ASCII, mixed line endings and tabs, and outer spaces that must not
    // be trimmed. All of them have to come back byte for byte.
    const std::vector<std::string> texts {
        "quote \" and ' and `",
        "a&b=c%20d+e%",
        "'; DROP TABLE rooms; --",
        "Grüße, 日本語, emoji 🎥, RTL שלום",
        "line one\nline two\r\nline three\ttab",
        "   spaces   ",
        "100% sure?&x=y#frag",
    };
    // The user name holds quotes, "&", "=" and "%" as well, so owner and author fields are put to
    // the same test as the texts.
    User anna = server->registerUser("Zoë \"Z\" O'Neil & co=1%");
    EXPECT_EQ(post("api/login", { { "pseudo", anna.name }, { "pass", kPassword } }).form("status"), "ok");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Text 4 is the one with line breaks; its room is called "Room 4 multi", and the breaks
        // are tested in the description and the posting instead. The number keeps the names
        // distinct.
        const std::string name
            = "Room " + std::to_string(i) + " " + (texts[i].find('\n') == std::string::npos ? texts[i] : "multi");
        const std::string description = texts[i];
        if (i >= 3) { // stay within the quota of three rooms
            ASSERT_EQ(as(anna, "api/rooms/delete-all", { { "owner", anna.name } }).form("status"), "ok");
        }
        auto created = createRoom(anna, name, description);
        ASSERT_EQ(created.form("status"), "ok") << created.body;
        EXPECT_EQ(created.form("roomname"), name);
        auto mine = listOf(rooms(anna, anna.name, ""), { "roomname", "description", "owner", "id" });
        ASSERT_FALSE(mine.empty());
        // The room just made is last, as the list is in creation order. Rounds 1 and 2 still have
        // earlier rooms in front of it; from round 3 on the list was emptied first.
        EXPECT_EQ(mine.back()[0], name);
        EXPECT_EQ(mine.back()[1], description);
        EXPECT_EQ(mine.back()[2], anna.name);
        const std::string room = *mine.back()[3];
        auto record = post("connections/loadroom.php", { { "roomid", room } });
        EXPECT_EQ(record.form("roomname"), name);
        EXPECT_EQ(record.form("description"), description);
        ASSERT_EQ(post(anna, room, texts[i]).form("status"), "ok");
        // The room is new in each round, so its wall holds this one posting.
        EXPECT_EQ(column(wall(anna, room), "nachricht").front(), texts[i]);
        EXPECT_EQ(column(wall(anna, room), "user").front(), anna.name);
    }
    EXPECT_EQ(
        column(as(anna, "api/users/search", { { "searchword", "zoË" } }), "pseudo"), (std::vector<std::string> { anna.name }))
        << "names fold by Unicode case: Ë and ë are one letter";
    EXPECT_EQ(
        column(as(anna, "api/users/search", { { "searchword", "ZO" } }), "pseudo"), (std::vector<std::string> { anna.name }));
    // Everything is still there.
    EXPECT_EQ(post("connections/loadroom.php", { { "roomid", "1" } }).form("status"), "ok");
}

TEST_P(WebEndpoints, HealthAndMetrics)
{
    // Port 0 lets the system pick a free port for the second listener, so the address has to be
    // asked for through statusUrl. The new server is up before the assignment destroys the one
    // from SetUp, so both run side by side for a moment.
    server = std::make_unique<WebTestServer>(GetParam(), std::vector<std::string> { "--status", "127.0.0.1:0" });
    EXPECT_EQ(server->http().get("health").status, 200);
    // The login is refused, yet it is counted under code 200 below, because refusals travel in the
    // form and not in the HTTP status.
    post("api/login", { { "pseudo", "x" }, { "pass", "y" } });
    server->http().get("nowhere");
    // The metrics are the operators': on their listener, not on the one clients reach.
    EXPECT_EQ(server->http().get("metrics").status, 404);
    ASSERT_FALSE(server->statusUrl().empty());
    HttpClient status(server->statusUrl());
    EXPECT_EQ(status.get("health").status, 200);
    EXPECT_EQ(status.get("xml/data.xml").status, 404) << "nothing else there";
    auto metrics = status.get("metrics");
    ASSERT_EQ(metrics.status, 200);
    // Without --node, the node is named after the address it listens on.
    const std::string node = "node=\"127.0.0.1:" + std::to_string(server->http().port()) + "\",";
    // The counts are exact. Another login or unknown path requested before the metrics are fetched
    // changes the numbers expected here. The node label is built from the port of the clients'
    // listener.
    EXPECT_NE(metrics.body.find("quillo_web_requests_total{" + node + "endpoint=\"login\",code=\"200\"} 1"), std::string::npos)
        << metrics.body;
    EXPECT_NE(metrics.body.find("quillo_web_requests_total{" + node + "endpoint=\"unknown\",code=\"404\"} 3"), std::string::npos)
        << "nowhere, metrics on the clients' listener, the document on the operators'";
    // Histogram buckets are cumulative and "+Inf" takes in every observation, so it equals the
    // number of login requests, which is one.
    EXPECT_NE(metrics.body.find("quillo_web_request_duration_seconds_bucket{" + node + "endpoint=\"login\",le=\"+Inf\"} 1"),
        std::string::npos);
    EXPECT_EQ(metrics.body.find(kPassword), std::string::npos);
}

TEST_P(WebEndpoints, NamesThatLookAlikeAcrossScriptsAreOneName)
{
    server->registerUser("anna");
    struct Case {
        const char* name;
        const char* why;
    };
    // The first three differ from "anna" by a letter of another script or a look-alike form. The
    // last hides a character that reverses the display order of what follows. The reason is
    // printed when a case fails, since the names themselves look alike in the output.
    const Case cases[] = {
        { "ann\u0430", "a Cyrillic a at the end" },
        { "an\u0578a", "an Armenian vo" },
        { "\u0251nna", "a Latin alpha" },
        { "anna\u202egpj", "a direction override" },
    };
    for (const Case& c : cases) {
        const auto reply = post("api/register", { { "pseudo", c.name }, { "pass", kPassword }, { "peerID", "p" } });
        // Leaves the status open, as a look-alike of a taken name and a forbidden character are
        // different refusals.
        EXPECT_NE(reply.form("status"), "ok") << c.why;
    }
    // One real letter more makes a different name, so the comparison must not go as far as
    // refusing names that are merely similar.
    EXPECT_EQ(post("api/register", { { "pseudo", "hanna" }, { "pass", kPassword }, { "peerID", "p" } }).form("status"), "ok");
}

TEST_P(WebEndpoints, DeletedAccountsAreToldOnlyToTheConferenceServers)
{
    const User anna = server->registerUser("anna");
    const User dora = server->registerUser("dora");
    ASSERT_EQ(post("api/account/delete", { { "pseudo", "dora" }, { "token", dora.token } }).form("status"), "ok");
    const auto secret = loadOrCreateSecret(server->secretFile());
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    struct Case {
        const char* who;
        std::string token;
        const char* status;
    };
    // The last two entries share secret, id and name and differ in the expiry alone, so the stale
    // one is refused for its age. An empty token means that the field is not sent.
    const Case cases[] = {
        { "anyone", "", "denied" },
        { "a user", anna.token, "denied" },
        { "a stale service token", makeToken(secret, kServiceTokenId, "quillo-conference", now - std::chrono::seconds(1)),
            "denied" },
        { "a conference server", makeToken(secret, kServiceTokenId, "quillo-conference", now + std::chrono::minutes(5)), "ok" },
    };
    for (const Case& c : cases) {
        Form fields { { "after", "0" } };
        if (!c.token.empty())
            fields.emplace_back("token", c.token);
        const auto reply = post("api/conference/revoked", fields);
        EXPECT_EQ(reply.form("status"), c.status) << c.who;
        // Compares two truths: dora's id stands first in the list exactly when the status is "ok".
        // A refusal that still gave away the id would fail here.
        EXPECT_EQ(reply.form("id0") == dora.id, std::string(c.status) == "ok") << c.who;
    }
}

// A room's video: off until its owner switches it; the lists, the room record and the
// conference's admission carry it, and the conference servers alone read the switches in order.
TEST_P(WebEndpoints, RoomVideoIsTheOwnersSwitchAndEveryRecordCarriesIt)
{
    const User anna = server->registerUser("anna");
    const User ben = server->registerUser("benno");
    ASSERT_EQ(createRoom(anna, "Studio").form("status"), "ok");
    const std::string studio = roomId(anna, "Studio");
    // Reads the switch from the list of all rooms, so it works for the Lobby too. A missing field
    // and a missing room give different texts, neither of which can be taken for "0" or "1".
    auto videoOf = [&](const std::string& id) {
        for (auto& row : listOf(rooms(anna, "", ""), { "id", "video" })) {
            if (row[0] == id)
                return row[1].value_or("<absent>");
        }
        return std::string("<no room>");
    };
    const auto secret = loadOrCreateSecret(server->secretFile());
    const auto service = makeToken(secret, kServiceTokenId, "quillo-conference",
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) + std::chrono::minutes(5));
    // Marks the place in the sequence of switches before this test makes any. It is passed as
    // "after" further down, so that the count there covers this test's switches and nothing
    // earlier.
    const std::string before = post("api/conference/room-changes", { { "token", service } }).form("last");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(post("api/conference/room-changes", { { "after", "0" }, { "token", anna.token } }).form("status"), "denied");

    EXPECT_EQ(videoOf(studio), "0");
    EXPECT_EQ(videoOf("1"), "0") << "the Lobby's is off by default";
    struct Case {
        const char* what;
        const User* who;
        std::string room;
        std::string video;
        const char* status;
    };
    // The refused attempts come first, while the switch is still off. The owner's request is then
    // sent twice: both are accepted, but the second changes nothing and must not be recorded as a
    // switch.
    const Case cases[] = {
        { "another user", &ben, studio, "1", "denied" },
        { "a user, the Lobby", &anna, "1", "1", "denied" },
        { "no such room", &anna, "999999", "1", "noroom" },
        { "not a setting", &anna, studio, "yes", "invalid" },
        { "the owner", &anna, studio, "1", "ok" },
        { "the owner again", &anna, studio, "1", "ok" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(as(*c.who, "api/rooms/video", { { "roomid", c.room }, { "video", c.video } }).form("status"), c.status)
            << c.what;
    // The lists are read through a cache of up to a second.
    std::string listed;
    // Asks up to 40 times with 100 ms between, about four seconds for a cache of one. The loop
    // ends as soon as the list shows "1", and the last value read is what the check below reports.
    for (int i = 0; i < 40 && (listed = videoOf(studio)) != "1"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listed, "1");
    EXPECT_EQ(post("connections/loadroom.php", { { "roomid", studio } }).form("video"), "1");

    // The admission carries the setting and the ban relations, both ways.
    ASSERT_EQ(
        as(anna, "api/bans/add", { { "pseudo", "anna" }, { "bannuser", "benno" }, { "PeerID", "bb:bb" } }).form("status"), "ok");
    // The ban works in the room of the user who made it: Anna owns Studio, so benno is turned away
    // there, while he is admitted to the Lobby below.
    const auto admitBen = as(ben, "api/conference/admit", { { "roomid", studio } });
    EXPECT_EQ(admitBen.form("status"), "banned") << "anna owns the room";
    const auto admitAnna = as(anna, "api/conference/admit", { { "roomid", studio } });
    EXPECT_EQ(admitAnna.form("roomvideo"), "1");
    EXPECT_EQ(admitAnna.form("bans"), ben.id);
    EXPECT_EQ(admitAnna.form("bansknown"), "1");
    const auto benInLobby = as(ben, "api/conference/admit", { { "roomid", "1" } });
    EXPECT_EQ(benInLobby.form("roomvideo"), "0");
    EXPECT_EQ(benInLobby.form("bans"), anna.id) << "banned by anna: listed for ben too";

    // The administrator switches the Lobby; the switches come in order, a repeat is no switch.
    const std::string binary = QUILLO_WEB_BINARY;
    // The arguments go to the process directly and not through a shell, so the database URL needs
    // no quotes. A room that doesn't exist must give a failing exit code.
    EXPECT_EQ(test::runToEnd({ binary, "set-room-video", "--db", server->databaseUrl(), "--room", "1", "on" }).code, 0);
    EXPECT_NE(test::runToEnd({ binary, "set-room-video", "--db", server->databaseUrl(), "--room", "999999", "on" }).code, 0);
    EXPECT_EQ(as(anna, "api/rooms/video", { { "roomid", studio }, { "video", "0" } }).form("status"), "ok");
    const auto changes = post("api/conference/room-changes", { { "after", before }, { "token", service } });
    EXPECT_EQ(changes.form("status"), "ok");
    // Three rows are due: Studio on, Lobby on, Studio off. The owner's repeated request, the
    // refused ones and the command for room 999999 add none.
    const auto rows = listOf(changes, { "room", "video" });
    ASSERT_EQ(rows.size(), 3u) << changes.body;
    EXPECT_EQ(rows[0][0], studio);
    EXPECT_EQ(rows[0][1], "1");
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[1][1], "1");
    EXPECT_EQ(rows[2][0], studio);
    EXPECT_EQ(rows[2][1], "0");
    // "last" is where the next reader goes on: asking again with it as "after" gives an empty
    // list, so no switch is delivered twice.
    EXPECT_EQ(post("api/conference/room-changes", { { "after", changes.form("last") }, { "token", service } }).form("cant"), "0");
}

TEST_P(WebEndpoints, AdminCommandsShareTheDatabase)
{
    const std::string binary = QUILLO_WEB_BINARY;
    // The commands below run through bash, so the URL is quoted to keep characters such as "?" or
    // "&" from being read as shell syntax.
    const std::string db = "'" + server->databaseUrl() + "'";
    // A process without an exit code counts as -1, so it can't be taken for the 0 of success.
    auto run = [](const std::string& command) { return test::runToEnd({ "bash", "-c", command }, true).code.value_or(-1); };
    // "<<<" is bash's here-string: it feeds the password to standard input with a line break at
    // the end. The login further down works without that break, so the command does not count it
    // as part of the password.
    EXPECT_EQ(run(binary + " add-user --db " + db + " dora <<< 'door password'"), 0);
    EXPECT_NE(run(binary + " add-user --db " + db + " dora <<< 'door password'"), 0) << "the name is taken";
    EXPECT_EQ(run(binary + " add-room --db " + db + " --owner dora --name Cellar --description stairs"), 0);
    EXPECT_NE(run(binary + " add-room --db " + db + " --owner nobody --name Attic"), 0);
    EXPECT_EQ(post("api/login", { { "pseudo", "dora" }, { "pass", "door password" } }).form("status"), "ok");
    auto dora = post("api/login", { { "pseudo", "dora" }, { "pass", "door password" } });
    auto list = post("api/rooms", { { "owner", "dora" }, { "searchword", "" }, { "token", dora.form("token") } });
    EXPECT_EQ(column(list, "roomname"), (std::vector<std::string> { "Cellar" }));
    std::string listed;
    {
        const auto listing = test::runToEnd({ binary, "list-rooms", "--db", server->databaseUrl() });
        EXPECT_EQ(listing.code, 0);
        listed = listing.output;
    }
    // The tabs on both sides make the whole columns match, owner first and then room name, and not
    // a part of some longer value.
    EXPECT_NE(listed.find("\tdora\tCellar\t"), std::string::npos) << listed;
    EXPECT_NE(listed.find("1\tquillo\tLobby\t"), std::string::npos) << listed;

    // The Lobby has no owner to moderate its wall: the administrator does.
    const std::string token = dora.form("token");
    // No "nachrichtID" is sent, which works like an empty one: both texts become postings and not
    // comments.
    for (const std::string text : { "fine", "spam" })
        ASSERT_EQ(post("api/wall/add", { { "user", "dora" }, { "roomID", "1" }, { "nachricht", text }, { "token", token } })
                      .form("status"),
            "ok");
    const auto ids = column(post("api/wall", { { "roomID", "1" }, { "token", token } }), "nachrichtID");
    ASSERT_EQ(ids.size(), 2u); // newest first
    // ids[0] is "spam", the posting written last. The command is given nothing but the id and
    // needs no user's token.
    EXPECT_EQ(run(binary + " delete-wall --db " + db + " " + ids[0]), 0);
    EXPECT_NE(run(binary + " delete-wall --db " + db + " " + ids[0]), 0) << "gone already";
    // The service reuses what it read for up to a second (--cache-ms).
    std::vector<std::string> left;
    // The command changed the database without going through the server, which may go on showing
    // both postings from its cache. The loop gives it about four seconds; if the wall never
    // shrinks, the last reading fails the comparison below.
    for (int i = 0; i < 40; ++i) {
        left = column(post("api/wall", { { "roomID", "1" }, { "token", token } }), "nachricht");
        if (left.size() == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(left, (std::vector<std::string> { "fine" }));
}

// Runs every TEST_P of the fixture once per listed backend, so a new test is covered on both
// without further work. Without this line the tests would have no parameter to run with.
INSTANTIATE_TEST_SUITE_P(Backends, WebEndpoints, ::testing::Values(Backend::Sqlite, Backend::Postgres), backendName);

} // namespace
} // namespace quillo::test
