// Helpers of the update tests: a python3 -m http.server on 127.0.0.1 of
// the test's own, a server that misbehaves on purpose, and whole-file reads
// and writes.
#pragma once

#include "base/os/process.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::filesystem::path &p, const std::string &text, bool executable = false)
{
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable)
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
}

// Serves a folder on a free port of 127.0.0.1 until destroyed, and for ten
// minutes at most: a test killed before its end leaves no server behind.
struct http_server {
    os_process proc{-1, -1, -1};
    int port = 0;
    bool start(const std::filesystem::path &root)
    {
        std::string dir = root.string();
        char *argv[] = {(char *)"timeout",   (char *)"600",         (char *)"python3", (char *)"-u",
                        (char *)"-m",        (char *)"http.server", (char *)"0",       (char *)"--bind",
                        (char *)"127.0.0.1", (char *)"--directory", dir.data(),        nullptr};
        if (!os_process_start(&proc, argv, nullptr, nullptr, OS_PROCESS_PIPE_STDOUT))
            return false;
        std::string seen;
        // Python can take many seconds to start on a loaded machine.
        for (int i = 0; i < 600 && port == 0; ++i) {
            pollfd p = {proc.out_fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                ssize_t n = read(proc.out_fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                seen.append(buf, (size_t)n);
                size_t at = seen.find(" port ");
                if (at != std::string::npos)
                    port = std::atoi(seen.c_str() + at + 6);
            }
        }
        return port != 0;
    }
    ~http_server()
    {
        if (proc.pid > 0)
            os_process_end_group(&proc);
    }
};

// A server on a loopback address that answers by the path asked:
//   /to/<address>       302 to that address (the rest of the path, as is)
//   /loop/<n>           302 to /loop/<n+1>
//   /status/<code>      that status, with a short body
//   /silent             reads the request and never answers
//   /drip/<ms>          200 with a large length, then one byte each <ms>
//   /file/<name>        that file of the folder given, 200
//   /zeros/<n>          200 with a length of n, then n zero bytes
//   /zeros-unsized/<n>  200 with no length, n zero bytes, then the end
// It prints "connected <path>" when a request is read and "closed <path>"
// when a dripped answer finds its client gone, and ends by itself after
// two minutes.
inline const char *const kOddServer = R"PY(
import http.server, os, sys, threading, time
folder, host = sys.argv[1], sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def say(self, what):
        print("%s %s" % (what, self.path), flush=True)
    def do_GET(self):
        self.say("connected")
        p = self.path
        if p.startswith("/to/"):
            self.send_response(302)
            self.send_header("Location", p[4:])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif p.startswith("/loop/"):
            self.send_response(302)
            self.send_header("Location", "/loop/%d" % (int(p[6:]) + 1))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif p.startswith("/status/"):
            body = b"no\n"
            self.send_response(int(p[8:]))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif p == "/silent":
            time.sleep(110)
        elif p.startswith("/drip/"):
            pause = int(p[6:]) / 1000.0
            self.send_response(200)
            self.send_header("Content-Length", "100000000")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(pause)
            except OSError:
                self.say("closed")
        elif p.startswith("/zeros/") or p.startswith("/zeros-unsized/"):
            n = int(p.rsplit("/", 1)[1])
            self.send_response(200)
            if p.startswith("/zeros/"):
                self.send_header("Content-Length", str(n))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            block = bytes(65536)
            try:
                while n > 0:
                    self.wfile.write(block[:min(n, len(block))])
                    n -= len(block)
                self.wfile.flush()
            except OSError:
                self.say("closed")
        elif p.startswith("/file/"):
            with open(os.path.join(folder, p[6:]), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        else:
            self.send_error(404)
server = http.server.ThreadingHTTPServer((host, 0), Handler)
server.daemon_threads = True
print("port %d" % server.server_address[1], flush=True)
threading.Timer(120, lambda: os._exit(0)).start()
server.serve_forever()
)PY";

struct odd_server {
    os_process proc{-1, -1, -1};
    int port = 0;
    std::string seen; // everything it printed so far
    std::string host;

    bool start(const std::filesystem::path &folder, const std::string &address = "127.0.0.1")
    {
        host = address;
        const std::string script = (folder / "odd_server.py").string();
        spit(script, kOddServer);
        std::string dir = folder.string(), s = script;
        char *argv[] = {(char *)"python3", (char *)"-u", s.data(), dir.data(), host.data(), nullptr};
        if (!os_process_start(&proc, argv, nullptr, nullptr, OS_PROCESS_PIPE_STDOUT))
            return false;
        if (!wait_for_line("port ", 60))
            return false;
        port = std::atoi(seen.c_str() + seen.find("port ") + 5);
        return port != 0;
    }
    std::string url(const std::string &path) const { return "http://" + host + ":" + std::to_string(port) + path; }
    // Reads what it prints until a line holding text has come.
    bool wait_for_line(const std::string &text, int seconds)
    {
        for (int i = 0; i < seconds * 10; ++i) {
            if (seen.find(text) != std::string::npos)
                return true;
            pollfd p = {proc.out_fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[256];
                ssize_t n = read(proc.out_fd, buf, sizeof buf);
                if (n <= 0)
                    return seen.find(text) != std::string::npos;
                seen.append(buf, (size_t)n);
            }
        }
        return seen.find(text) != std::string::npos;
    }
    ~odd_server()
    {
        if (proc.pid > 0)
            os_process_end_group(&proc);
    }
};
