/*
 * Turns session callbacks into lines of text and, on the server side, also plays a small
 * application. Each server callback logs first and answers after that, from inside the callback,
 * so the log shows requests in the order they arrived. The client side answers nothing by itself:
 * a call is logged and then passed to the handler a test stored under its name. Audio and video
 * messages are also kept whole in media, because their log lines carry only the length.
 */
#include "Recorder.h"

namespace quillo::rtmp::test {

namespace {
// Goes through AmfValue so that a number outside the arguments is written just as one inside them.
std::string num(double d)
{
    return AmfValue(d).toDebugString();
}
} // namespace

// No values give "[]"; the strings 7 and anna give ["7","anna"].
std::string joinValues(std::span<const AmfView> values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += values[i].toDebugString();
    }
    return out + "]";
}

// Gathers the document's views to share the formatting above; they are used only while values is
// alive.
std::string joinValues(const AmfDocument& values)
{
    std::vector<AmfView> views;
    for (AmfView v : values)
        views.push_back(v);
    return joinValues(views);
}

void RecordingServerListener::onConnect(ServerSession& session, const ConnectRequest& request)
{
    log.push_back("connect app=" + request.app + " tcUrl=" + request.tcUrl + " args=" + joinValues(request.args));
    // With autoAccept off the request stays unanswered, so a test can accept or refuse it later
    // with a code of its own.
    if (!autoAccept)
        return;
    if (request.app == "reject")
        session.rejectConnect("not welcome");
    else
        session.acceptConnect();
}

void RecordingServerListener::onCall(ServerSession& session, const Command& call)
{
    log.push_back("call " + call.name + " tx=" + num(call.transactionId) + " args=" + joinValues(call.args));
    // Transaction id 0 marks a call that wants no answer.
    if (call.transactionId != 0)
        session.respond(call.transactionId, AmfValue("ok"));
}

// Logging is enough here: the stream already has its id.
void RecordingServerListener::onCreateStream(ServerSession&, std::uint32_t streamId)
{
    log.push_back("createStream " + std::to_string(streamId));
}

void RecordingServerListener::onPublish(ServerSession& session, const PublishRequest& request)
{
    log.push_back("publish stream=" + std::to_string(request.streamId) + " name=" + request.name + " type=" + request.type);
    session.acceptPublish(request.streamId);
}

void RecordingServerListener::onPlay(ServerSession& session, const PlayRequest& request)
{
    log.push_back("play stream=" + std::to_string(request.streamId) + " name=" + request.name + " start=" + num(request.start));
    // The one refused name lets a test see a failed play; the explicit code replaces the default
    // of rejectPlay.
    if (request.name == "missing")
        session.rejectPlay(request.streamId, "no such stream", status::PlayStreamNotFound);
    else
        session.acceptPlay(request.streamId);
}

void RecordingServerListener::onDeleteStream(ServerSession&, std::uint32_t streamId)
{
    log.push_back("deleteStream " + std::to_string(streamId));
}

// The message goes into media as well, so a test can compare its payload or relay it to another
// session.
void RecordingServerListener::onAudio(ServerSession&, const Message& m)
{
    log.push_back("audio stream=" + std::to_string(m.streamId) + " ts=" + std::to_string(m.timestamp)
        + " len=" + std::to_string(m.body().size()));
    media.push_back(m);
}

void RecordingServerListener::onVideo(ServerSession&, const Message& m)
{
    log.push_back("video stream=" + std::to_string(m.streamId) + " ts=" + std::to_string(m.timestamp)
        + " len=" + std::to_string(m.body().size()));
    media.push_back(m);
}

// Data messages stay out of media, so indexes into media count audio and video alone.
void RecordingServerListener::onData(ServerSession&, const Message& m, const AmfDocument& values)
{
    log.push_back("data stream=" + std::to_string(m.streamId) + " " + joinValues(values));
}

void RecordingServerListener::onError(ServerSession&, const Error& error)
{
    log.push_back("error " + std::string(toString(error.code)) + (error.fatal() ? " fatal" : " warning"));
}

void RecordingServerListener::onClosed(ServerSession&)
{
    log.push_back("closed");
}

void RecordingClientListener::onConnectionStatus(const StatusInfo& status)
{
    // The brackets appear only with a description, so a bare status ends at its code.
    log.push_back("status " + status.code + (status.description.empty() ? "" : " (" + status.description + ")"));
}

void RecordingClientListener::onCall(const Command& call)
{
    log.push_back("call " + call.name + " args=" + joinValues(call.args));
    auto it = handlers.find(call.name);
    // A call without a handler under its exact name is logged and nothing more.
    if (it != handlers.end()) {
        auto handler = it->second; // the handler may replace itself
        handler(call);
    }
}

void RecordingClientListener::onStreamStatus(std::uint32_t streamId, const StatusInfo& status)
{
    log.push_back("stream-status " + std::to_string(streamId) + " " + status.code);
}

// The event number comes before the stream id, the reverse of stream-status: "stream-event 1 2" is
// event 1 on stream 2.
void RecordingClientListener::onStreamEvent(std::uint16_t event, std::uint32_t streamId)
{
    log.push_back("stream-event " + std::to_string(event) + " " + std::to_string(streamId));
}

void RecordingClientListener::onAudio(const Message& m)
{
    log.push_back("audio stream=" + std::to_string(m.streamId) + " ts=" + std::to_string(m.timestamp)
        + " len=" + std::to_string(m.body().size()));
    media.push_back(m);
}

void RecordingClientListener::onVideo(const Message& m)
{
    log.push_back("video stream=" + std::to_string(m.streamId) + " ts=" + std::to_string(m.timestamp)
        + " len=" + std::to_string(m.body().size()));
    media.push_back(m);
}

void RecordingClientListener::onData(const Message& m, const AmfDocument& values)
{
    log.push_back("data stream=" + std::to_string(m.streamId) + " " + joinValues(values));
}

// The suffix tells errors that end the session from those it survives.
void RecordingClientListener::onError(const Error& error)
{
    log.push_back("error " + std::string(toString(error.code)) + (error.fatal() ? " fatal" : " warning"));
}

} // namespace quillo::rtmp::test
