// The sequence diagram model and its parser.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mermaid/render.h"

namespace mermaid {

enum class ParticipantKind { Participant, Actor, Boundary, Control, Entity, Database, Collections, Queue };

struct Participant {
    std::string id;
    std::string label;
    ParticipantKind kind = ParticipantKind::Participant;
    int box = -1;              // the box that groups it, if any
    bool created = false;      // appears at the message that creates it rather than at the top
    std::optional<bool> wrap;  // "wrap:" or "nowrap:" before the label; else the configuration decides
};

// A coloured, titled frame around a group of participants.
struct SeqBox {
    std::string title;
    std::string fill;  // a CSS colour, or empty for none
    std::size_t line_no = 0;
};

enum class LineStyle { Solid, Dotted };
// Half heads show one side of an arrowhead: Top lies left of the direction of travel (above a
// left-to-right line), Bottom right of it; Stick ones are a single stroke.
enum class Head { None, Arrow, Cross, Open, HalfTop, HalfBottom, StickTop, StickBottom };

enum class EventKind { Message, Note, BlockStart, BlockElse, BlockEnd, Activate, Deactivate, Autonumber };
enum class BlockKind { Loop, Alt, Opt, Par, Critical, Break, Rect };
enum class NotePlace { LeftOf, RightOf, Over };

struct SeqEvent {
    EventKind kind = EventKind::Message;
    int from = -1, to = -1;  // participants; a note over one participant has to == from
    std::string text;
    LineStyle line = LineStyle::Solid;
    Head head = Head::Arrow;
    bool both_ends = false;          // <<->>
    bool head_at_start = false;      // "/|-" and the like: the head points back at the sender
    bool circle_from = false;        // "A()->>B": a connection circle on the sender's lifeline
    bool circle_to = false;          // "A->>()B": one on the receiver's
    bool activate_target = false;    // "+" after the arrow
    bool deactivate_source = false;  // "-" after the arrow
    NotePlace place = NotePlace::Over;
    BlockKind block = BlockKind::Loop;
    int number_start = 1, number_step = 1;
    bool numbering = true;     // for Autonumber: on or off
    bool creates = false;      // a message that creates its receiver
    int destroys = -1;         // the sender or receiver whose lifeline this message ends
    std::optional<bool> wrap;  // "wrap:" or "nowrap:" before the text; else the configuration decides
    std::size_t line_no = 0;
};

struct SequenceDiagram {
    std::string title;
    std::vector<Participant> participants;
    std::vector<SeqBox> boxes;
    std::vector<SeqEvent> events;
};

std::expected<SequenceDiagram, Error> parse_sequence(std::string_view body, std::size_t first_line);

}  // namespace mermaid
