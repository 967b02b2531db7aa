#pragma once
// A client connection for the companion's tests, over a plain socket: it sees
// what an HTTP library would hide (several requests on one connection, the
// exact header lines, a server that closes or goes quiet), and every wait
// ends at a deadline.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veltra::companion::testing {

using namespace std::chrono_literals;

class HttpClient {
  public:
    struct Answer {
        int status = 0;
        std::string head;                            // up to and with the empty line
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;

        bool says(std::string_view name, std::string_view value) const {
            const auto found = headers.find(std::string(name));
            return found != headers.end() && lower(found->second) == lower(std::string(value));
        }
    };

    explicit HttpClient(int port, const char* address = "127.0.0.1") {
        boost::system::error_code error;
        socket_.connect(
            {boost::asio::ip::make_address_v4(address), static_cast<unsigned short>(port)}, error);
        connected_ = !error;
    }

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        boost::system::error_code error;
        boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), error);
        return !error;
    }

    // The next answer, read to the end of its Content-Length; none when the
    // connection ends or stays quiet until the deadline.
    std::optional<Answer> answer(std::chrono::milliseconds within = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        auto answer = head(deadline);
        if (!answer) {
            return std::nullopt;
        }
        const auto length = answer->headers.contains("content-length")
                                ? std::stoul(answer->headers["content-length"])
                                : 0;
        while (pending_.size() < length) {
            if (receive(deadline) != Received::data) {
                return std::nullopt;
            }
        }
        answer->body = pending_.substr(0, length);
        pending_.erase(0, length);
        return answer;
    }

    // The next answer as a client that sent HEAD reads it: the head alone,
    // whatever its Content-Length says; what follows is the next answer's.
    std::optional<Answer> answer_to_head(std::chrono::milliseconds within = 5s) {
        return head(std::chrono::steady_clock::now() + within);
    }

    // Whether the server ends the connection before the deadline (rather
    // than going quiet), with nothing more sent.
    bool closed_by_server(std::chrono::milliseconds within = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        const auto before = pending_.size();
        Received received = Received::data;
        while ((received = receive(deadline)) == Received::data) {
        }
        return received == Received::closed && pending_.size() == before;
    }

    // What arrived that no answer took.
    const std::string& unread() const { return pending_; }

  private:
    enum class Received { data, closed, quiet };

    std::optional<Answer> head(std::chrono::steady_clock::time_point deadline) {
        std::size_t head_end = 0;
        while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (receive(deadline) != Received::data) {
                return std::nullopt;
            }
        }
        Answer answer;
        answer.head = pending_.substr(0, head_end + 4);
        answer.status = std::stoi(answer.head.substr(answer.head.find(' ') + 1, 3));
        parse_headers(answer);
        pending_.erase(0, head_end + 4);
        return answer;
    }

    Received receive(std::chrono::steady_clock::time_point deadline) {
        std::array<char, 65536> chunk{};
        std::optional<boost::system::error_code> outcome;
        std::size_t got = 0;
        socket_.async_read_some(boost::asio::buffer(chunk),
                                [&](boost::system::error_code error, std::size_t read) {
                                    outcome = error;
                                    got = read;
                                });
        events_.restart();
        events_.run_until(deadline);
        if (!outcome) {
            socket_.cancel();
            events_.restart();
            events_.run();
            return Received::quiet;
        }
        if (*outcome) {
            return Received::closed;
        }
        pending_.append(chunk.data(), got);
        return Received::data;
    }

    static std::string lower(std::string text) {
        std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }

    static void parse_headers(Answer& answer) {
        const std::string_view head(answer.head);
        for (auto line = head.find("\r\n"); line + 4 < head.size();) {
            const auto next = head.find("\r\n", line + 2);
            const auto text = head.substr(line + 2, next - line - 2);
            const auto colon = text.find(':');
            answer.headers[lower(std::string(text.substr(0, colon)))] =
                std::string(text.substr(text.find_first_not_of(' ', colon + 1)));
            line = next;
        }
    }

    boost::asio::io_context events_;
    boost::asio::ip::tcp::socket socket_{events_};
    bool connected_ = false;
    std::string pending_;
};

inline std::string metrics_request(std::string_view extra_headers = {},
                                   std::string_view start = "GET /metrics HTTP/1.1") {
    return std::string(start) + "\r\nHost: 127.0.0.1\r\n" + std::string(extra_headers) + "\r\n";
}

// One GET on a connection of its own, as a browser's fetch would make it.
inline std::optional<HttpClient::Answer> get(int port, std::string_view path,
                                             std::string_view extra_headers = {},
                                             const char* address = "127.0.0.1") {
    HttpClient client(port, address);
    if (!client.connected() ||
        !client.send("GET " + std::string(path) + " HTTP/1.1\r\n" +
                     (extra_headers.find("Host:") == std::string_view::npos
                          ? "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"
                          : std::string()) +
                     std::string(extra_headers) + "\r\n")) {
        return std::nullopt;
    }
    return client.answer();
}

}  // namespace veltra::companion::testing
