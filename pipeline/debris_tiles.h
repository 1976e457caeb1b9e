#pragma once
// The lists of the debris composite: for every screen tile of kTileSize x
// kTileSize pixels one RGBA32UI texel whose 96 low bits name the living
// pieces that may show in that tile (bit i of word i / 32 for piece i),
// written by the tile pass before the composite; and a one-texel list with
// every piece's bit set, with which the composite visits all pieces in turn
// over the whole output as one tile. That is the picture the tile lists must
// reproduce exactly, and what the composite falls back to when the tile
// target cannot be made. The composite is drawn as one quad per block of
// kBlockTiles x kBlockTiles tiles, over the blocks that list a piece (and the
// bare effect image, when it is drawn, over the others): the same pass writes
// one list per block (a block's rectangle is the union of its tiles', so its
// list is the union of theirs), and each vertex of a block quad reads that one
// texel. Before the tile pass a one-row target gets each piece's view (where
// it shows and how far it reaches), which the tile pass reads for every tile.

#include <cstdint>
#include <vector>

namespace ffglqs
{

class DebrisTiles
{
public:
    static constexpr int kTileSize   = 16;
    static constexpr int kBlockTiles = 4;

    // The list of every piece, the piece views' target for `pieces` pieces
    // and the (empty) vertex array the block quads are drawn with; false when
    // they cannot be made.
    bool CreateFixed( int pieces );
    // Makes the tile and block targets for a composite of width x height
    // pixels, unless they are already that size; false when they cannot be
    // made.
    bool EnsureFor( int width, int height );
    void Release();

    uint32_t EveryPieceTexture() const { return everyPiece; }
    uint32_t TileTexture() const { return texture; }
    uint32_t FramebufferId() const { return framebuffer; }
    uint32_t BlockTexture() const { return blockTexture; }
    uint32_t BlockFramebufferId() const { return blockFramebuffer; }
    uint32_t ViewTexture() const { return viewTexture; }
    uint32_t ViewFramebufferId() const { return viewFramebuffer; }
    int Pieces() const { return pieces; }
    int Columns() const { return columns; }
    int Rows() const { return rows; }
    int BlockColumns() const { return BlocksAcross( columns ); }
    int BlockRows() const { return BlocksAcross( rows ); }
    int Blocks() const { return BlockColumns() * BlockRows(); }
    // Draws `count` block quads (six vertices each, made by the vertex stage).
    void DrawQuads( int count ) const;
    // Every GL object held, for checks that nothing is made per frame.
    std::vector< uint32_t > ObjectNames() const
    {
        return { everyPiece,   vertexArray,      texture,     framebuffer,
                 blockTexture, blockFramebuffer, viewTexture, viewFramebuffer };
    }

private:
    // Blocks along a side of `tiles` tiles, the last one perhaps partial.
    static int BlocksAcross( int tiles ) { return ( tiles + kBlockTiles - 1 ) / kBlockTiles; }
    void ReleaseTileTarget();

    uint32_t everyPiece       = 0;
    uint32_t vertexArray      = 0;
    uint32_t texture          = 0;
    uint32_t framebuffer      = 0;
    uint32_t blockTexture     = 0;
    uint32_t blockFramebuffer = 0;
    uint32_t viewTexture      = 0;
    uint32_t viewFramebuffer  = 0;
    int pieces                = 0;
    int columns = 0, rows = 0;
};

}  // namespace ffglqs
