#!/usr/bin/env python3
"""Writes the small meshes in this folder that the tests open.

    tests/meshes/make_meshes.py SNAPSHOT_TOOL

SNAPSHOT_TOOL (build/tangent-frames-snapshot) gives the built-in sphere's
vertices (--frames-csv) for sphere.obj, written with the very digits the tool
prints, so that reading them back gives the sphere's own bits. Everything else
is written from the numbers below. The files are committed; run this again
only to change them.
"""
import base64
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, text):
    with open(os.path.join(HERE, name), "w", newline="\n") as f:
        f.write(text)


def obj(comment, positions, uvs, faces, normals=()):
    """faces: lists of (v, vt) or (v, vt, vn) pairs, 0-based."""
    lines = ["# " + line for line in comment.splitlines()]
    lines += ["v %s" % " ".join(repr(float(c)) for c in p) for p in positions]
    lines += ["vt %s" % " ".join(repr(float(c)) for c in t) for t in uvs]
    lines += ["vn %s" % " ".join(repr(float(c)) for c in n) for n in normals]
    for face in faces:
        lines.append("f " + " ".join("/".join(str(i + 1) for i in corner) if len(corner) == 2
                                     else "%d/%d/%d" % tuple(i + 1 for i in corner) for corner in face))
    return "\n".join(lines) + "\n"


def sphere(tool):
    with tempfile.TemporaryDirectory() as folder:
        csv = os.path.join(folder, "frames.csv")
        subprocess.run([tool, "--frames-csv", csv], check=True)
        rows = [line.split(",") for line in open(csv).read().splitlines()[1:]]
    # the builder's faces: band by band, quad by quad; the last band's first
    # triangle repeats the quad's second
    faces = []
    for b in range(15):
        for l in range(15):
            n = (l + 1) % 15
            ul, ur, ll, lr = 15 * b + l, 15 * b + n, 15 * (b + 1) + l, 15 * (b + 1) + n
            faces.append((ul, ll, lr) if b < 14 else (ul, lr, ur))
            faces.append((ul, lr, ur))
    lines = ["# The program's own sphere: 240 vertices, 450 triangles, its positions and",
             "# texture coordinates as the snapshot tool's --frames-csv prints them."]
    lines += ["v %s %s %s" % (r[1], r[2], r[3]) for r in rows]
    lines += ["vt %s %s" % (r[13], r[14]) for r in rows]
    lines += ["f %d/%d %d/%d %d/%d" % (a + 1, a + 1, b + 1, b + 1, c + 1, c + 1) for a, b, c in faces]
    write("sphere.obj", "\n".join(lines) + "\n")


def gltf_quad():
    """A unit quad in z = 0 with normals, uvs and stored tangents, u along x
    and v along y; the stored TANGENT leans away from x on purpose, so that it
    differs from the computed binormal."""
    positions = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    normals = [(0, 0, 1)] * 4
    uvs = [(0, 0), (1, 0), (1, 1), (0, 1)]
    tangents = [(0.6, 0.8, 0, 1)] * 4
    indices = [0, 1, 2, 0, 2, 3]
    blob = b"".join(struct.pack("<3f", *p) for p in positions)
    blob += b"".join(struct.pack("<3f", *n) for n in normals)
    blob += b"".join(struct.pack("<2f", *t) for t in uvs)
    blob += b"".join(struct.pack("<4f", *t) for t in tangents)
    blob += struct.pack("<6H", *indices) + b"\0\0"
    views = [(0, 48, 34962), (48, 48, 34962), (96, 32, 34962), (128, 64, 34962), (192, 12, 34963)]
    document = {
        "asset": {"version": "2.0", "generator": "tests/meshes/make_meshes.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2, "TANGENT": 3},
                                    "indices": 4, "mode": 4}]}],
        "buffers": [{"byteLength": len(blob)}],
        "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n, "target": t} for o, n, t in views],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
            {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"},
            {"bufferView": 3, "componentType": 5126, "count": 4, "type": "VEC4"},
            {"bufferView": 4, "componentType": 5123, "count": 6, "type": "SCALAR"},
        ],
    }
    # .gltf with its buffer in a file beside it
    separate = json.loads(json.dumps(document))
    separate["buffers"][0]["uri"] = "quad_tangent.bin"
    write("quad_tangent.gltf", json.dumps(separate, indent=1) + "\n")
    with open(os.path.join(HERE, "quad_tangent.bin"), "wb") as f:
        f.write(blob)
    # .glb: the same document and its buffer in one file
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    chunk = blob + b"\0" * (-len(blob) % 4)
    body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(chunk), 0x004E4942) + chunk
    with open(os.path.join(HERE, "quad.glb"), "wb") as f:
        f.write(struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body)
    # a truncated copy of it, for the error that names it
    with open(os.path.join(HERE, "bad", "truncated.glb"), "wb") as f:
        f.write((struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body)[:100])


def gltf_quad_turned():
    """The unit quad again (u along x, v along y), with the tangents glTF's
    convention gives its frames, (1, 0, 0) with w = -1 (glTF's bitangent
    points up the texture, toward falling v), but for vertex 2's, which is
    turned 30 degrees about the normal on purpose. Its buffer is a data URI."""
    positions = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    uvs = [(0, 0), (1, 0), (1, 1), (0, 1)]
    turned = math.radians(30)
    tangents = [(1, 0, 0, -1), (1, 0, 0, -1), (math.cos(turned), math.sin(turned), 0, -1), (1, 0, 0, -1)]
    indices = [0, 1, 2, 0, 2, 3]
    blob = b"".join(struct.pack("<3f", *p) for p in positions)
    blob += b"".join(struct.pack("<2f", *t) for t in uvs)
    blob += b"".join(struct.pack("<4f", *t) for t in tangents)
    blob += struct.pack("<6H", *indices) + b"\0\0"
    views = [(0, 48, 34962), (48, 32, 34962), (80, 64, 34962), (144, 12, 34963)]
    document = {
        "asset": {"version": "2.0", "generator": "tests/meshes/make_meshes.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1, "TANGENT": 2},
                                    "indices": 3, "mode": 4}]}],
        "buffers": [{"byteLength": len(blob),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(blob).decode()}],
        "bufferViews": [{"buffer": 0, "byteOffset": o, "byteLength": n, "target": t} for o, n, t in views],
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
            {"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC4"},
            {"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"},
        ],
    }
    write("quad_tangent_turned.gltf", json.dumps(document, indent=1) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(os.path.join(HERE, "bad"), exist_ok=True)
    sphere(sys.argv[1])

    # two quads side by side, the right one mirrored in u: u runs 0..1 on the
    # left and back from 1 to 0 on the right, and the seam's two vertices are
    # the same v/vt pairs on both sides; each quad is fanned from a corner
    # that makes the two halves mirror images, so that the seam's sums cancel
    write("mirrored_quads.obj", obj(
        "Two quads sharing the seam x = 1, the right one mirrored in u.",
        [(0, 0, 0), (1, 0, 0), (2, 0, 0), (0, 1, 0), (1, 1, 0), (2, 1, 0)],
        [(0, 0), (1, 0), (0, 1), (1, 1)],
        [[(0, 0), (1, 1), (4, 3), (3, 2)], [(4, 3), (1, 1), (2, 0), (5, 2)]]))

    # a face whose three corners have one uv (a zero determinant) beside a
    # good face; they share one vertex
    write("shared_uv.obj", obj(
        "A triangle whose corners all have the texture coordinate (0.5, 0.5),\n"
        "next to a good triangle; they share the vertex at the origin.",
        [(0, 0, 0), (1, 0, 0), (0, 1, 0), (-1, 0, 0), (0, -1, 0)],
        [(0.5, 0.5), (0, 0), (1, 0)],
        [[(0, 0), (1, 0), (2, 0)], [(0, 0), (3, 1), (4, 2)]]))

    # a sliver: almost no area and almost parallel edges, beside a good face
    write("sliver.obj", obj(
        "A sliver (its third corner 1e-6 off the line of the other two) beside a good triangle.",
        [(0, 0, 0), (1, 0, 0), (2, 1e-6, 0), (0, 1, 0)],
        [(0, 0), (0.5, 0), (1, 0.001), (0, 1)],
        [[(0, 0), (1, 1), (2, 2)], [(0, 0), (1, 1), (3, 3)]]))

    # a cube unwrapped as a cross: 8 positions, 14 uvs, the seams split
    p = [(-1, -1, -1), (1, -1, -1), (1, 1, -1), (-1, 1, -1), (-1, -1, 1), (1, -1, 1), (1, 1, 1), (-1, 1, 1)]
    t = [(0.25, 0), (0.5, 0), (0, 0.25), (0.25, 0.25), (0.5, 0.25), (0.75, 0.25), (1, 0.25),
         (0, 0.5), (0.25, 0.5), (0.5, 0.5), (0.75, 0.5), (1, 0.5), (0.25, 0.75), (0.5, 0.75)]
    faces = [
        [(0, 3), (3, 8), (2, 9), (1, 4)],    # z = -1, the cross's centre
        [(4, 2), (7, 7), (3, 8), (0, 3)],    # x = -1, left of it
        [(1, 4), (2, 9), (6, 10), (5, 5)],   # x = +1, right
        [(5, 5), (6, 10), (7, 11), (4, 6)],  # z = +1, right again
        [(3, 8), (7, 12), (6, 13), (2, 9)],  # y = +1, below
        [(4, 0), (0, 3), (1, 4), (5, 1)],    # y = -1, above
    ]
    # winding: every face's cross product points out of the cube
    write("cube_seams.obj", obj("A cube unwrapped as a cross: its seams split vertices by uv.", p, t, faces))

    gltf_quad()
    gltf_quad_turned()

    # what the error tests open
    write("bad/no_uv.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
    # the loader reads 0e999 as 0 times infinity (not a number), 1e39 as infinity
    write("bad/nan.obj", "v 0 0 0\nv 0e999 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n")
    write("bad/infinite.obj", "v 0 0 0\nv 1 0 0\nv 0 1e39 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n")
    write("bad/out_of_range.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 4/1\n")
    write("bad/no_triangles.obj", "v 0 0 0\nv 1 0 0\nvt 0 0\nl 1 2\n")
    write("bad/malformed.gltf", '{"asset": {"version": "2.0"}, "meshes": [\n')


main()
