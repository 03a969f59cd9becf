#!/usr/bin/env python3
"""A user-space TCP delay proxy for the benchmark's test bed (the kernel here has no netem).

Listens on each --listen ADDRESS:PORT=TARGET:PORT and forwards every connection to that address's
TARGET:PORT (the bed's addresses may go to one host or to several), holding every chunk for --delay
milliseconds in each direction while keeping their order. Loopback only.
"""
import argparse
import asyncio
import signal
import time


async def pump(reader, writer, delay):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            queue.put_nowait((time.monotonic() + delay, data))
    except ConnectionError:
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except ConnectionError:
        pass


async def handle(client_reader, client_writer, target, delay):
    try:
        server_reader, server_writer = await asyncio.open_connection(*target)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer, delay), pump(server_reader, client_writer, delay),
                         return_exceptions=True)
    for writer in (client_writer, server_writer):
        writer.close()


def route(text):
    """ADDRESS:PORT=TARGET:PORT: where the proxy listens, and where that address's connections go."""
    listen, separator, target = text.partition("=")
    if not separator:
        raise argparse.ArgumentTypeError("ADDRESS:PORT=TARGET:PORT")
    return address(listen), address(target)


def address(text):
    host, port = text.rsplit(":", 1)
    if not host.startswith("127."):
        raise argparse.ArgumentTypeError("loopback addresses only")
    return host, int(port)


async def main():
    options = argparse.ArgumentParser(description=__doc__)
    options.add_argument("--listen", type=route, nargs="+", required=True)
    options.add_argument("--delay", type=float, default=0.0, help="milliseconds each way")
    options.add_argument("--lifetime", type=float, default=3600.0, help="seconds until it stops by itself")
    arguments = options.parse_args()
    delay = arguments.delay / 1000.0
    servers = [await asyncio.start_server(lambda r, w, target=target: handle(r, w, target, delay), host, port)
               for (host, port), target in arguments.listen]
    print("ready", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    try:
        await asyncio.wait_for(stop.wait(), arguments.lifetime)
    except asyncio.TimeoutError:
        pass
    for server in servers:
        server.close()


if __name__ == "__main__":
    asyncio.run(main())
